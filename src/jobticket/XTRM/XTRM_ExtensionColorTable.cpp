#include "XTRM/XTRM_ExtensionColorTable.h"

#include "COMN/COMN_new.h"
#include "LCMN/LCMN_DebugLog.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/PDFAccess.h"

namespace {

const char kFile[] = "XTRM_ExtensionColorTable";
const wchar_t kWideFile[] = L"XTRM_ExtensionColorTable";
const char kColorTableKey[] = "KVR_ColorTable";

std::unique_ptr<XTRM_ColorEntry> NewEntry(const XTRM_ColorEntry& entry)
{
    return std::unique_ptr<XTRM_ColorEntry>(new (kFile, __LINE__) XTRM_ColorEntry(entry));
}

}  // namespace

XTRM_ExtensionColorTable::XTRM_ExtensionColorTable() = default;

XTRM_ExtensionColorTable::XTRM_ExtensionColorTable(JTExtension* pContentsExtension)
{
    XTRM_Extension extension(pContentsExtension);
    if (pContentsExtension == nullptr || !extension.Has(kColorTableKey)) {
        return;
    }
    XTRM_CDictPtr table(ConvertPDDictToCDict(extension.GetDict(kColorTableKey).GetHandle(), 0, 0));
    for (int32_t i = 0; i < table->numElements; ++i) {
        const CValue& value = table->theValues[i];
        std::unique_ptr<XTRM_ColorEntry> entry(new (kFile, __LINE__) XTRM_ColorEntry(table->keys[i]));
        ReadColorEntry(value.type == kPDFDict ? value.value.dict : nullptr, entry.get());
        m_entries[entry->GetColorName()] = std::move(entry);
    }
}

XTRM_ExtensionColorTable::XTRM_ExtensionColorTable(const XTRM_ExtensionColorTable& other) { CopyFrom(other); }

XTRM_ExtensionColorTable& XTRM_ExtensionColorTable::operator=(const XTRM_ExtensionColorTable& other)
{
    CopyFrom(other);
    return *this;
}

XTRM_ExtensionColorTable::~XTRM_ExtensionColorTable() = default;

bool XTRM_ExtensionColorTable::AddColorEntry(const XTRM_ColorEntry& entry, bool replace)
{
    auto found = m_entries.find(entry.GetColorName());
    if (found == m_entries.end()) {
        m_entries.emplace(entry.GetColorName(), NewEntry(entry));
        return true;
    }
    if (!replace) {
        return false;
    }
    found->second = NewEntry(entry);
    return true;
}

void XTRM_ExtensionColorTable::Clear() { m_entries.clear(); }

void XTRM_ExtensionColorTable::CopyFrom(const XTRM_ExtensionColorTable& other)
{
    if (&other == this) {
        return;
    }
    Clear();
    for (const auto& named : other.m_entries) {
        AddColorEntry(*named.second, true);
    }
}

void XTRM_ExtensionColorTable::WriteToExtension(JTExtension* pContentsExtension) const
{
    LCMN_DEBUG_LOG(XTRM_DiagnosticControl(), LCMN_DebugEnabled, kWideFile, __LINE__,
                   L"number of color entries is " << m_entries.size());
    if (m_entries.empty()) {
        return;
    }
    XTRM_CDictPtr dict = XTRM_NewCDict();
    size_t count = m_entries.size();
    dict->keys = static_cast<char**>(COMN_Calloc(count, sizeof(char*), kFile, __LINE__));
    dict->theValues = static_cast<CValue*>(COMN_Calloc(count, sizeof(CValue), kFile, __LINE__));
    dict->numElements = static_cast<int32_t>(count);
    size_t index = 0;
    for (const auto& named : m_entries) {
        XTRM_CDictPtr colour = XTRM_NewCDict();
        named.second->WriteToCDict(colour.get());
        dict->keys[index] = STRG_StrDup(nullptr, named.first.data());
        dict->theValues[index].type = kPDFDict;
        dict->theValues[index].value.dict = colour.release();
        ++index;
    }
    XTRM_Extension(pContentsExtension).SetDict(kColorTableKey, dict.release());
}
