#include "XTRM/XTRM_ColorEntry.h"

#include <cstring>
#include <string>

#include "COMN/COMN_new.h"
#include "LCMN/LCMN_DebugLog.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Messages.h"
#include "XTRM/XTRM_PDFValueType.h"
#include "diag/DIAG_Assert.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_SlotWriters.h"

namespace {

const char kFile[] = "XTRM_ColorEntry";
const wchar_t kWideFile[] = L"XTRM_ColorEntry";

RWWString Wide(const RWCString& text) { return RWWString(text.data(), RWWString::multiByte); }

// The checks of one colour's dictionary; each failure throws.
class Reader {
public:
    explicit Reader(const RWCString& colour) : m_colour(Wide(colour)) {}

    [[noreturn]] void Corrupted(const RWCString& field) const
    {
        RWWString wideField = Wide(field);
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_COLOR_ENTRY_FIELD_CORRUPTED,
                             L"The entry for color '" + m_colour + L"' is corrupted. Possible corrupted field is " +
                                 wideField,
                             {m_colour, wideField});
    }

    void Expect(const CValue& value, const RWCString& field, XTRM_PDFValueType expected) const
    {
        if (value.type != expected) {
            WrongType(field, value.type, expected);
        }
    }

    float Number(const CValue& value, const RWCString& field) const
    {
        if (value.type == kPDFInt) {
            return static_cast<float>(value.value.intValue);
        }
        Expect(value, field, pdfFloat);
        return value.value.floatValue;
    }

    // A name present and NUL-terminated at its length; else corrupted,
    // naming corruptField.
    RWCString Name(const CValue& value, const RWCString& field, const RWCString& corruptField) const
    {
        Expect(value, field, pdfName);
        const JTCChar* name = value.value.string;
        if (name == nullptr || name->bytes == nullptr || name->length < 0 || name->bytes[name->length] != '\0') {
            Corrupted(corruptField);
        }
        return RWCString(std::string(name->bytes, static_cast<size_t>(name->length)));
    }

    // A non-empty array's elements.
    const CArray& Array(const CValue& value, const RWCString& field) const
    {
        Expect(value, field, pdfArray);
        const CArray* array = value.value.array;
        if (array == nullptr || array->numElements < 1 || array->theValues == nullptr) {
            Corrupted(field);
        }
        return *array;
    }

    std::vector<float> Numbers(const CValue& value, const RWCString& field) const
    {
        const CArray& array = Array(value, field);
        std::vector<float> numbers;
        numbers.reserve(static_cast<size_t>(array.numElements));
        for (int32_t i = 0; i < array.numElements; ++i) {
            numbers.push_back(Number(array.theValues[i], Element(field, i)));
        }
        return numbers;
    }

    std::vector<RWCString> Names(const CValue& value, const RWCString& field) const
    {
        const CArray& array = Array(value, field);
        std::vector<RWCString> names;
        names.reserve(static_cast<size_t>(array.numElements));
        for (int32_t i = 0; i < array.numElements; ++i) {
            names.push_back(Name(array.theValues[i], Element(field, i), field));
        }
        return names;
    }

    const CDict& Dict(const CValue& value, const RWCString& field) const
    {
        Expect(value, field, pdfDict);
        if (value.value.dict == nullptr) {
            Corrupted(field);
        }
        return *value.value.dict;
    }

private:
    static RWCString Element(const RWCString& field, int32_t index)
    {
        return RWCString(field.std() + "[" + std::to_string(index) + "]");
    }

    [[noreturn]] void WrongType(const RWCString& field, int32_t actual, XTRM_PDFValueType expected) const
    {
        if (actual < pdfNull || actual > pdfBoolean) {
            XTRM_JTCValueTypeText(actual);  // throws XTRM_MSG_INVALID_VALUE_TYPE
        }
        RWWString wideField = Wide(field);
        RWWString actualName = XTRM_PDFValueTypeName(actual);
        RWWString expectedName = XTRM_PDFValueTypeName(expected);
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_COLOR_ENTRY_WRONG_TYPE,
                             L"The color entry field " + wideField + L" for color '" + m_colour + L"' has wrong type " +
                                 actualName + L", expecting type " + expectedName,
                             {wideField, m_colour, actualName, expectedName});
    }

    RWWString m_colour;
};

// A deep copy of the listed keys of a dictionary (null for none).
XTRM_ColorKeptKeys KeepKeys(const CDict& dict, const std::vector<int32_t>& indexes)
{
    if (indexes.empty()) {
        return nullptr;
    }
    std::vector<char*> keys;
    std::vector<CValue> values;
    for (int32_t index : indexes) {
        keys.push_back(dict.keys[index]);
        values.push_back(dict.theValues[index]);
    }
    CDict view{static_cast<int32_t>(indexes.size()), keys.data(), values.data()};
    return XTRM_ColorKeptKeys(XTRM_CopyCDict(&view), [](const CDict* kept) {
        XTRM_FreeCDict(const_cast<CDict*>(kept));
    });
}

void NoteUnknown(const char* key)
{
    LCMN_DEBUG_LOG(XTRM_DiagnosticControl(), LCMN_DebugEnabled, kWideFile, __LINE__,
                   L"Keeping the unknown color attribute " << (key != nullptr ? key : ""));
}

XTRM_ColorAlternate ReadAlternate(const Reader& reader, const CDict& dict)
{
    XTRM_ColorAlternate alternate;
    std::vector<int32_t> unknown;
    for (int32_t i = 0; i < dict.numElements; ++i) {
        const char* key = dict.keys[i] != nullptr ? dict.keys[i] : "";
        const CValue& value = dict.theValues[i];
        if (std::strcmp(key, "ACS") == 0) {
            reader.Expect(value, "ACS", pdfName);
            const JTCChar* name = value.value.string;
            if (name != nullptr && name->bytes != nullptr && name->length > 0) {
                alternate.colorSpace = RWCString(std::string(name->bytes, static_cast<size_t>(name->length)));
            }
        } else if (std::strcmp(key, "ACV") == 0) {
            alternate.values = reader.Numbers(value, "ACV");
        } else {
            NoteUnknown(key);
            unknown.push_back(i);
        }
    }
    alternate.otherKeys = KeepKeys(dict, unknown);
    return alternate;
}

// A C dictionary of count keys, filled by the caller slot by slot.
XTRM_CDictPtr NewDict(size_t count)
{
    XTRM_CDictPtr dict = XTRM_NewCDict();
    if (count == 0) {
        return dict;
    }
    dict->keys = static_cast<char**>(COMN_Calloc(count, sizeof(char*), kFile, __LINE__));
    dict->theValues = static_cast<CValue*>(COMN_Calloc(count, sizeof(CValue), kFile, __LINE__));
    dict->numElements = static_cast<int32_t>(count);
    return dict;
}

// Fills the dictionary's slots in order.
class Writer {
public:
    explicit Writer(CDict& dict) : m_dict(dict) {}

    CValue& Next(const char* key)
    {
        m_dict.keys[m_index] = STRG_StrDup(nullptr, key);
        return m_dict.theValues[m_index++];
    }

    void Name(const char* key, const RWCString& name) { iXTRM_WriteName(Next(key), name); }

    void Numbers(const char* key, const std::vector<float>& numbers)
    {
        XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(numbers.size()));
        for (size_t i = 0; i < numbers.size(); ++i) {
            iXTRM_WriteNumber(array->theValues[i], numbers[i]);
        }
        Own(key, kPDFArray).array = array.release();
    }

    void Names(const char* key, const std::vector<RWCString>& names)
    {
        XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            iXTRM_WriteName(array->theValues[i], names[i]);
        }
        Own(key, kPDFArray).array = array.release();
    }

    void Dict(const char* key, XTRM_CDictPtr dict) { Own(key, kPDFDict).dict = dict.release(); }

    // Deep copies of the kept keys, after the others.
    void Kept(const XTRM_ColorKeptKeys& kept)
    {
        if (kept == nullptr) {
            return;
        }
        XTRM_CDictPtr copy(XTRM_CopyCDict(kept.get()));
        for (int32_t i = 0; i < copy->numElements; ++i) {
            m_dict.keys[m_index] = copy->keys[i];
            m_dict.theValues[m_index++] = copy->theValues[i];
            copy->keys[i] = nullptr;
            copy->theValues[i] = CValue{};
        }
    }

private:
    decltype(CValue::value)& Own(const char* key, CValueType type)
    {
        CValue& slot = Next(key);
        slot.type = type;
        return slot.value;
    }

    CDict& m_dict;
    int32_t m_index = 0;
};

int32_t KeptCount(const XTRM_ColorKeptKeys& kept) { return kept != nullptr ? kept->numElements : 0; }

XTRM_CDictPtr WriteAlternates(const std::map<RWCString, XTRM_ColorAlternate>& alternates)
{
    XTRM_CDictPtr dict = NewDict(alternates.size());
    Writer writer(*dict);
    for (const auto& named : alternates) {
        const XTRM_ColorAlternate& alternate = named.second;
        // An alternate without values has no "ACV": an empty one would not
        // read back.
        size_t count = 1 + (alternate.values.empty() ? 0 : 1) + KeptCount(alternate.otherKeys);
        XTRM_CDictPtr entry = NewDict(count);
        Writer entryWriter(*entry);
        entryWriter.Name("ACS", alternate.colorSpace);
        if (!alternate.values.empty()) {
            entryWriter.Numbers("ACV", alternate.values);
        }
        entryWriter.Kept(alternate.otherKeys);
        writer.Dict(named.first.data(), std::move(entry));
    }
    return dict;
}

}  // namespace

XTRM_ColorEntry::XTRM_ColorEntry(const char* colorName) : m_colorName(colorName != nullptr ? colorName : "")
{
    if (colorName == nullptr || colorName[0] == '\0') {
        DIAG_OnPreconditionFailure(L"colorName && (colorName[0] != '\\0')", nullptr, kWideFile, __LINE__);
    }
}

XTRM_ColorEntry::XTRM_ColorEntry(const XTRM_ColorEntry& other) = default;

XTRM_ColorEntry::~XTRM_ColorEntry() = default;

RWCString XTRM_ColorEntry::GetColorantType() const
{
    if (!HasColorantType()) {
        DIAG_OnPreconditionFailure(L"HasColorantType()", nullptr, kWideFile, __LINE__);
    }
    return m_colorantType;
}

float XTRM_ColorEntry::GetNeutralDensity() const
{
    if (!HasNeutralDensity()) {
        DIAG_OnPreconditionFailure(L"HasNeutralDensity()", nullptr, kWideFile, __LINE__);
    }
    return m_neutralDensity;
}

void XTRM_ColorEntry::SetNeutralDensity(float density)
{
    m_neutralDensity = density;
    m_hasNeutralDensity = true;
}

void XTRM_ColorEntry::SetTaB(bool value)
{
    m_taB = value;
    m_hasTaB = true;
}

float XTRM_ColorEntry::GetAlternateColorValue(size_t index) const
{
    if (index >= m_vAlternateColorValues.size()) {
        DIAG_OnPreconditionFailure(L"index < m_vAlternateColorValues.size()", nullptr, kWideFile, __LINE__);
        return 0;
    }
    return m_vAlternateColorValues[index];
}

RWCString XTRM_ColorEntry::GetAlternateColorSpace() const
{
    if (!HasAlternateColorSpace()) {
        DIAG_OnPreconditionFailure(L"HasAlternateColorSpace()", nullptr, kWideFile, __LINE__);
    }
    return m_alternateColorSpace;
}

RWCString XTRM_ColorEntry::GetAlternateColorSpaceColorant(size_t index) const
{
    if (index >= m_vAlternateColorSpaceColorants.size()) {
        DIAG_OnPreconditionFailure(L"index < m_vAlternateColorSpaceColorants.size()", nullptr, kWideFile, __LINE__);
        return RWCString();
    }
    return m_vAlternateColorSpaceColorants[index];
}

const XTRM_ColorAlternate* XTRM_ColorEntry::GetAlternate(const RWCString& name) const
{
    auto found = m_alternates.find(name);
    return found != m_alternates.end() ? &found->second : nullptr;
}

void XTRM_ColorEntry::AddAlternate(const RWCString& name, const XTRM_ColorAlternate& alternate)
{
    m_alternates.emplace(name, alternate);
}

int XTRM_ColorEntry::GetNumSetAttributes() const
{
    return static_cast<int>(HasColorantType()) + static_cast<int>(HasNeutralDensity()) + static_cast<int>(HasTaB()) +
           static_cast<int>(HasAlternateColorValues()) + static_cast<int>(HasAlternateColorSpace()) +
           static_cast<int>(HasAlternateColorSpaceColorants()) + static_cast<int>(HasAlternates());
}

void XTRM_ColorEntry::WriteToCDict(CDict* pJtcDict) const
{
    if (pJtcDict == nullptr) {
        DIAG_OnPreconditionFailure(L"pJtcDict != 0", nullptr, kWideFile, __LINE__);
        return;
    }
    XTRM_CDictPtr dict = NewDict(static_cast<size_t>(GetNumSetAttributes() + KeptCount(m_otherKeys)));
    Writer writer(*dict);
    if (HasColorantType()) {
        writer.Name("CT", m_colorantType);
    }
    if (HasNeutralDensity()) {
        iXTRM_WriteNumber(writer.Next("ND"), m_neutralDensity);
    }
    if (HasTaB()) {
        iXTRM_WriteFlag(writer.Next("TaB"), m_taB);
    }
    if (HasAlternateColorValues()) {
        writer.Numbers("ACV", m_vAlternateColorValues);
    }
    if (HasAlternateColorSpace()) {
        writer.Name("ACS", m_alternateColorSpace);
    }
    if (HasAlternateColorSpaceColorants()) {
        writer.Names("ACC", m_vAlternateColorSpaceColorants);
    }
    if (HasAlternates()) {
        writer.Dict("Alternates", WriteAlternates(m_alternates));
    }
    writer.Kept(m_otherKeys);
    // The arrays become the given record's; the built record goes.
    *pJtcDict = *dict;
    *dict = CDict{};
}

void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry)
{
    if (colorEntry == nullptr || colorEntry->GetColorName().isNull()) {
        DIAG_OnPreconditionFailure(L"colorEntry && (!colorEntry->GetColorName().isNull())", nullptr, kWideFile,
                                   __LINE__);
        return;
    }
    XTRM_ColorEntry& entry = *colorEntry;
    if (dict == nullptr) {
        RWWString name = Wide(entry.GetColorName());
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_COLOR_ENTRY_CORRUPTED,
                             L"The entry for color '" + name + L"' is corrupted.", {name});
    }
    Reader reader(entry.GetColorName());
    std::vector<int32_t> unknown;
    for (int32_t i = 0; i < dict->numElements; ++i) {
        const char* key = dict->keys[i] != nullptr ? dict->keys[i] : "";
        const CValue& value = dict->theValues[i];
        if (std::strcmp(key, "CT") == 0) {
            entry.m_colorantType = reader.Name(value, "CT", "CT");
        } else if (std::strcmp(key, "ND") == 0) {
            entry.SetNeutralDensity(reader.Number(value, "ND"));
        } else if (std::strcmp(key, "TaB") == 0) {
            reader.Expect(value, "TaB", pdfBoolean);
            entry.SetTaB(value.value.boolValue != 0);
        } else if (std::strcmp(key, "ACV") == 0) {
            entry.m_vAlternateColorValues = reader.Numbers(value, "ACV");
        } else if (std::strcmp(key, "ACS") == 0) {
            entry.m_alternateColorSpace = reader.Name(value, "ACS", "ACS");
        } else if (std::strcmp(key, "ACC") == 0) {
            entry.m_vAlternateColorSpaceColorants = reader.Names(value, "ACC");
        } else if (std::strcmp(key, "Alternates") == 0) {
            const CDict& alternates = reader.Dict(value, "Alternates");
            if (alternates.numElements < 1) {
                reader.Corrupted("Alternates");
            }
            for (int32_t k = 0; k < alternates.numElements; ++k) {
                const CDict& alternate = reader.Dict(alternates.theValues[k], "Alternates");
                entry.AddAlternate(alternates.keys[k] != nullptr ? alternates.keys[k] : "",
                                   ReadAlternate(reader, alternate));
            }
        } else {
            NoteUnknown(key);
            unknown.push_back(i);
        }
    }
    entry.m_otherKeys = KeepKeys(*dict, unknown);
}
