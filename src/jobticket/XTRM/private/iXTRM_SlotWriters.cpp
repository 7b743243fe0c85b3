#include "private/iXTRM_SlotWriters.h"

#include <cstdlib>
#include <cstring>

#include "COMN/COMN_new.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_PDFText.h"
#include "XTRM/XTRM_PathForms.h"

namespace {

const char kFile[] = "XTRM_SlotWriters";

}  // namespace

char* iXTRM_DoubleNulCopy(const char* bytes, size_t length)
{
    auto* copy = static_cast<char*>(COMN_Calloc(length + 2, 1, kFile, __LINE__));
    if (length != 0) {
        std::memcpy(copy, bytes, length);
    }
    return copy;
}

void iXTRM_SetStringSlot(CValue& slot, CValueType type, char* bytes, int32_t length)
{
    JTCChar* record = nullptr;
    try {
        record = static_cast<JTCChar*>(COMN_Calloc(1, sizeof(JTCChar), kFile, __LINE__));
    } catch (...) {
        std::free(bytes);
        throw;
    }
    record->bytes = bytes;
    record->length = length;
    XTRM_FreeCValue(slot);
    slot.type = type;
    slot.value.string = record;
}

void iXTRM_WriteText(CValue& slot, const RWWString& text)
{
    int32_t length = 0;
    char* bytes = XTRM_EncodePDFText(text, length);
    iXTRM_SetStringSlot(slot, kPDFString, bytes, length);
}

void iXTRM_WritePath(CValue& slot, const RWWString& windowsPath)
{
    RWCString path = XTRM_WindowsPathToPDFPath(windowsPath, false);
    iXTRM_SetStringSlot(slot, kPDFString, iXTRM_DoubleNulCopy(path.data(), path.length()),
                        static_cast<int32_t>(path.length()));
}

void iXTRM_WriteName(CValue& slot, const RWCString& name)
{
    auto* bytes = static_cast<char*>(STRG_CopyWithDoubleNul(nullptr, name.data(), name.length()));
    iXTRM_SetStringSlot(slot, kPDFName, bytes, bytes != nullptr ? static_cast<int32_t>(name.length()) : 0);
}

void iXTRM_WriteNumber(CValue& slot, int32_t number)
{
    XTRM_FreeCValue(slot);
    slot.type = kPDFInt;
    slot.value.intValue = number;
}

void iXTRM_WriteNumber(CValue& slot, float number)
{
    XTRM_FreeCValue(slot);
    slot.type = kPDFFloat;
    slot.value.floatValue = number;
}

void iXTRM_WriteFlag(CValue& slot, bool flag)
{
    XTRM_FreeCValue(slot);
    slot.type = kPDFBoolean;
    slot.value.boolValue = flag ? 1 : 0;
}
