#include "XTRM/XTRM_ExtensionArray.h"

#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFDict.h"
#include "diag/DIAG_Assert.h"

void XTRM_ExtensionArray::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements,
                                   bool hasDefaultValue)
{
    m_numElements = numElements;
    XTRM_ExtensionEntry::Register(registry, key, hasDefaultValue);
}

void XTRM_ExtensionArray::ReadFromDict(PDFHandle dict)
{
    XTRM_PDFDict owner(dict);
    if (!owner.Has(Key())) {
        return;
    }
    XTRM_PDFArray array = owner.GetArray(Key());
    if (m_numElements != 0) {
        for (uint32_t i = 0; i < GetCount(); ++i) {
            ReadElement(array, i);
        }
    } else {
        for (uint32_t i = 0; array.Has(i); ++i) {
            ReadElement(array, i);
        }
    }
    SetHasValue(true);
}

void XTRM_ExtensionArray::WriteToCValue(CValue& slot) const
{
    if (!HasValue()) {
        return;
    }
    XTRM_CArrayPtr array = XTRM_NewCArray(static_cast<int32_t>(GetCount()));
    for (int32_t i = 0; i < array->numElements; ++i) {
        WriteElement(array->theValues[i], static_cast<uint32_t>(i));
    }
    XTRM_FreeCValue(slot);
    slot.type = kPDFArray;
    slot.value.array = array.release();
}

bool XTRM_ExtensionArray::CopyArrayState(const XTRM_ExtensionArray& other)
{
    if (m_numElements != other.m_numElements) {
        DIAG_OnPreconditionFailure(L"m_numElements == arrayCopy.m_numElements", nullptr, L"XTRM_ExtensionArray",
                                   __LINE__);
        return false;
    }
    XTRM_ExtensionEntry::CopyFrom(other);
    return true;
}

void XTRM_ExtensionArray::CopyFrom(const XTRM_ExtensionEntry& other)
{
    CopyArrayState(dynamic_cast<const XTRM_ExtensionArray&>(other));
}
