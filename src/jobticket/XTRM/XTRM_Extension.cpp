#include "XTRM/XTRM_Extension.h"

#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_PathForms.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_SlotWriters.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_Extension";

RWWString Key(const char* key)
{
    return RWWString(key ? key : "", RWWString::ascii);
}

// Releases a value handed over for a slot that refused it.
template <typename T, void (*Free)(T*)>
struct Handed {
    T* value;
    ~Handed() { Free(value); }
};

// The payload member of a slot for each kind of owned value.
CArray*& Payload(CValue& slot, CArray*) { return slot.value.array; }
CDict*& Payload(CValue& slot, CDict*) { return slot.value.dict; }
CStream*& Payload(CValue& slot, CStream*) { return slot.value.stream; }

}  // namespace

XTRM_Extension::XTRM_Extension(JTExtension* pExtension) : m_pExtension(pExtension)
{
    if (pExtension == nullptr) {
        DIAG_OnPreconditionFailure(L"pExtension != 0", nullptr, kWideFile, __LINE__);
    }
}

XTRM_PDFDict XTRM_Extension::Dict() const
{
    return XTRM_PDFDict(m_pExtension->pdDict);
}

bool XTRM_Extension::Has(const char* key) const
{
    int32_t found = 0;
    PDFValue value{};
    if (PDFLookupInDict(m_pExtension->pdDict, key, &found, &value) == 0) {
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_EXTENSION_LOOKUP_FAILED,
                             L"Error looking up extension " + Key(key), {Key(key)});
    }
    return found != 0;
}

bool XTRM_Extension::GetBool(const char* key) const { return Dict().GetBool(key); }
int32_t XTRM_Extension::GetInt(const char* key) const { return Dict().GetInt(key); }
float XTRM_Extension::GetFloat(const char* key) const { return Dict().GetFloat(key); }
RWWString XTRM_Extension::GetString(const char* key) const { return Dict().GetString(key); }
RWWString XTRM_Extension::GetPath(const char* key) const { return Dict().GetPath(key); }
RWCString XTRM_Extension::GetNarrowString(const char* key) const { return Dict().GetNarrowString(key); }
RWCString XTRM_Extension::GetName(const char* key) const { return Dict().GetName(key); }
XTRM_PDFArray XTRM_Extension::GetArray(const char* key) const { return Dict().GetArray(key); }
XTRM_PDFDict XTRM_Extension::GetDict(const char* key) const { return Dict().GetDict(key); }
PDFHandle XTRM_Extension::GetStream(const char* key) const { return Dict().GetStream(key); }

CValue& XTRM_Extension::Slot(const char* key, CValueType type)
{
    XTRM_EnsureCDict(*m_pExtension);
    CDict& dict = *m_pExtension->otherData;
    // The index first: adding a key moves theValues.
    int32_t index = XTRM_FindOrAddCDictKey(key, dict);
    CValue& slot = dict.theValues[index];
    bool numbers = (type == kPDFInt || type == kPDFFloat) && (slot.type == kPDFInt || slot.type == kPDFFloat);
    if (slot.type != kPDFNull && slot.type != type && !numbers) {
        RWWString actual = iXTRM_Failure::Number(slot.type);
        RWWString expected = iXTRM_Failure::Number(type);
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_UNEXPECTED_TYPE,
                             L"The job ticket extension with key '" + Key(key) + L"' is of an unexpected type " +
                                 actual + L"; expected type is " + expected,
                             {Key(key), actual, expected});
    }
    return slot;
}

void XTRM_Extension::SetBool(const char* key, bool value)
{
    CValue& slot = Slot(key, kPDFBoolean);
    slot.type = kPDFBoolean;
    slot.value.pointer = nullptr;
    slot.value.boolValue = value ? 1 : 0;
}

void XTRM_Extension::SetInt(const char* key, int32_t value)
{
    CValue& slot = Slot(key, kPDFInt);
    if (slot.type == kPDFFloat) {
        slot.value.floatValue = static_cast<float>(value);
        return;
    }
    slot.type = kPDFInt;
    slot.value.pointer = nullptr;
    slot.value.intValue = value;
}

void XTRM_Extension::SetFloat(const char* key, float value)
{
    CValue& slot = Slot(key, kPDFFloat);
    slot.type = kPDFFloat;
    slot.value.pointer = nullptr;
    slot.value.floatValue = value;
}

void XTRM_Extension::SetString(const char* key, const RWWString& value)
{
    iXTRM_WriteText(Slot(key, kPDFString), value);
}

void XTRM_Extension::SetPath(const char* key, const RWWString& windowsPath)
{
    // A path that cannot be stored leaves the dictionary as it was.
    RWCString path = XTRM_WindowsPathToPDFPath(windowsPath, false);
    SetStringBytes(key, path);
}

void XTRM_Extension::SetNarrowString(const char* key, const RWCString& value) { SetStringBytes(key, value); }

void XTRM_Extension::SetStringBytes(const char* key, const RWCString& bytes)
{
    // The slot first: a slot of another type throws before anything is
    // allocated.
    CValue& slot = Slot(key, kPDFString);
    iXTRM_SetStringSlot(slot, kPDFString, iXTRM_DoubleNulCopy(bytes.data(), bytes.length()),
                        static_cast<int32_t>(bytes.length()));
}

void XTRM_Extension::SetName(const char* key, const RWCString& value) { iXTRM_WriteName(Slot(key, kPDFName), value); }

template <typename T, void (*Free)(T*)>
void XTRM_Extension::SetOwned(const char* key, T* value, CValueType type)
{
    Handed<T, Free> handed{value};
    CValue& slot = Slot(key, type);
    T*& payload = Payload(slot, value);
    if (slot.type == type && payload != value) {
        Free(payload);
    }
    slot.type = type;
    payload = value;
    handed.value = nullptr;
}

void XTRM_Extension::SetArray(const char* key, CArray* value)
{
    SetOwned<CArray, XTRM_FreeCArray>(key, value, kPDFArray);
}

void XTRM_Extension::SetDict(const char* key, CDict* value)
{
    SetOwned<CDict, XTRM_FreeCDict>(key, value, kPDFDict);
}

void XTRM_Extension::SetStream(const char* key, CStream* value)
{
    SetOwned<CStream, XTRM_FreeCRecord>(key, value, kPDFStream);
}
