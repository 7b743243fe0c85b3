/*
 * Manages the dictionary inside a JTExtension record and the key and value arrays of a CDict.
 * otherDataType says what the record holds: 0 means just the pdDict handle, 1 and 2 mean that
 * otherData is a C dictionary owned by the record. Copying a type 0 record converts its handle, so
 * the destination ends up with a dictionary of its own, and releasing returns a record to type 0.
 */
#include <cstring>

#include "COMN/COMN_new.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"

namespace {

const char kFile[] = "XTRM_ExtensionRecord";
const wchar_t kWideFile[] = L"XTRM_ExtensionRecord";

[[noreturn]] void BadType(int line, const wchar_t* text, int32_t type)
{
    RWWString number = iXTRM_Failure::Number(type);
    iXTRM_Failure::Throw(kWideFile, line, XTRM_MSG_UNKNOWN_DATA_TYPE, text + number, {number});
}

}  // namespace

// A second call changes nothing, as type 1 is left alone. The type is set after the conversion, so
// a throw there leaves the record at type 0. Type 2 is refused here, although copying and
// releasing accept it.
void XTRM_EnsureCDict(JTExtension& extension)
{
    switch (extension.otherDataType) {
    case 0:
        extension.otherData = ConvertPDDictToCDict(extension.pdDict, 0, 0);
        extension.otherDataType = 1;
        break;
    case 1:
        break;
    default:
        BadType(__LINE__, L"Don't know how to handle this extension data type: ", extension.otherDataType);
    }
}

void XTRM_CopyExtension(JTExtension* pDest, const JTExtension* pSrc)
{
    if (pDest == nullptr) {
        DIAG_OnPreconditionFailure(L"pDest != 0", nullptr, kWideFile, __LINE__);
    }
    if (pSrc == nullptr) {
        DIAG_OnPreconditionFailure(L"pSrc != 0", nullptr, kWideFile, __LINE__);
    }
    // Copying a record onto itself would release the very dictionary it
    // then copies.
    if (pDest == nullptr || pSrc == nullptr || pDest == pSrc) {
        return;
    }
    // A type that does not fit the pointer is reported, yet the copy goes on: a type 1 source
    // without a dictionary gives a type 1 destination with a null one.
    if (pSrc->otherDataType == 0 && pSrc->otherData != nullptr) {
        DIAG_OnPreconditionFailure(L"pSrc->otherData == 0", nullptr, kWideFile, __LINE__);
    } else if (pSrc->otherDataType != 0 && pSrc->otherData == nullptr) {
        DIAG_OnPreconditionFailure(L"pSrc->otherData != 0", nullptr, kWideFile, __LINE__);
    }

    if (pDest->otherDataType != 0) {
        if (pDest->otherDataType != 1 && pDest->otherDataType != 2) {
            BadType(__LINE__, L"Unexpected other data type in destination: ", pDest->otherDataType);
        }
        // Type 0 with no dictionary until the copy below succeeds, so that
        // a failure leaves a consistent record.
        XTRM_FreeCDict(pDest->otherData);
        pDest->otherData = nullptr;
        pDest->otherDataType = 0;
    }

    switch (pSrc->otherDataType) {
    case 0:
        pDest->pdDict = pSrc->pdDict;
        XTRM_EnsureCDict(*pDest);
        break;
    case 1:
    case 2:
        pDest->otherData = pSrc->otherData != nullptr ? XTRM_CopyCDict(pSrc->otherData) : nullptr;
        pDest->otherDataType = pSrc->otherDataType;
        pDest->pdDict = pSrc->pdDict;
        break;
    default:
        BadType(__LINE__, L"Unexpected other data type in source: ", pSrc->otherDataType);
    }
}

void XTRM_ReleaseExtension(JTExtension& extension)
{
    switch (extension.otherDataType) {
    case 0:
        break;
    case 1:
    case 2:
        extension.otherDataType = 0;
        XTRM_FreeCDict(extension.otherData);
        extension.otherData = nullptr;
        break;
    default:
        iXTRM_Failure::Fatal(kWideFile, __LINE__,
                             RWWString(L"Unrecognized otherDataType ") +
                                 iXTRM_Failure::Number(extension.otherDataType));
    }
}

// Returns the index of the key and adds it with an empty value if it is missing. With 2 elements
// and a new key, count is 3, the key goes to index 2 and 2 is returned; a negative numElements
// counts as 0. Growing can move both arrays, so pointers into them from before the call may be
// stale.
int32_t XTRM_FindOrAddCDictKey(const char* key, CDict& dict)
{
    for (int32_t i = 0; i < dict.numElements; ++i) {
        if (std::strcmp(dict.keys[i], key) == 0) {
            return i;
        }
    }
    auto count = static_cast<size_t>(dict.numElements < 0 ? 0 : dict.numElements) + 1;
    // Both arrays grow before the count does: a failure leaves the
    // dictionary as it was, with room to spare.
    dict.keys = static_cast<char**>(COMN_Realloc(dict.keys, count * sizeof(char*), kFile, __LINE__));
    dict.theValues = static_cast<CValue*>(COMN_Realloc(dict.theValues, count * sizeof(CValue), kFile, __LINE__));
    char* copy = STRG_StrDup(nullptr, key);
    dict.keys[count - 1] = copy;
    dict.theValues[count - 1] = CValue{};
    dict.numElements = static_cast<int32_t>(count);
    return dict.numElements - 1;
}
