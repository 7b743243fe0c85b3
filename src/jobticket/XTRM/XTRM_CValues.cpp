#include "XTRM/XTRM_CValues.h"

#include <cstdlib>
#include <cstring>
#include <exception>

#include "COMN/COMN_new.h"
#include "STRG/STRG_functions.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_Failure.h"
#include "win32/Win32CodePage.h"

namespace {

const char kFile[] = "XTRM_CValues";
const wchar_t kWideFile[] = L"XTRM_CValues";

// A value type above 8 is an impossible state: it ends the process before
// anything is released.
void CheckTypes(const CValue* values, int32_t count)
{
    for (int32_t i = 0; values != nullptr && i < count; ++i) {
        const CValue& value = values[i];
        if (value.type < kPDFNull || value.type > kPDFBoolean) {
            iXTRM_Failure::Fatal(kWideFile, __LINE__,
                                 RWWString(L"Unrecognized CValueType ") + iXTRM_Failure::Number(value.type));
        }
        if (value.type == kPDFDict && value.value.dict != nullptr) {
            CheckTypes(value.value.dict->theValues, value.value.dict->numElements);
        } else if (value.type == kPDFArray && value.value.array != nullptr) {
            CheckTypes(value.value.array->theValues, value.value.array->numElements);
        }
    }
}

// Copies one value into a zero-filled slot.
void CopyValue(const CValue& source, CValue& target)
{
    switch (source.type) {
    case kPDFNull:
        break;
    case kPDFInt:
    case kPDFFloat:
    case kPDFBoolean:
        target.value = source.value;
        break;
    case kPDFDict:
        target.value.dict = XTRM_CopyCDict(source.value.dict);
        break;
    case kPDFArray:
        target.value.array = XTRM_CopyCArray(source.value.array);
        break;
    case kPDFStream:
        target.value.stream = XTRM_CopyCStream(source.value.stream);
        break;
    case kPDFString:
    case kPDFName:
        target.value.string = XTRM_CopyJTCChar(source.value.string);
        break;
    default:
        iXTRM_Failure::Fatal(kWideFile, __LINE__,
                             RWWString(L"Unrecognized CValueType") + iXTRM_Failure::Number(source.type));
    }
    // The type is set last, so that a slot whose copy failed stays null.
    target.type = source.type;
}

template <typename T, void (*Free)(T*)>
struct PartialCopy {
    T* record;
    ~PartialCopy() { Free(record); }
    T* Release()
    {
        T* done = record;
        record = nullptr;
        return done;
    }
};

}  // namespace

void XTRM_FreeCDict(CDict* dict)
{
    if (dict != nullptr) {
        CheckTypes(dict->theValues, dict->numElements);
        JTFreeCDict(dict);
    }
}

void XTRM_FreeCArray(CArray* array)
{
    if (array != nullptr) {
        CheckTypes(array->theValues, array->numElements);
        JTFreeCArray(array);
    }
}

void XTRM_FreeCRecord(JTCChar* string)
{
    JTFreeCString(string);
}

void XTRM_FreeCRecord(CStream* stream)
{
    JTFreeCStream(stream);
}

XTRM_CDictPtr XTRM_NewCDict()
{
    return XTRM_CDictPtr(static_cast<CDict*>(COMN_Calloc(1, sizeof(CDict), kFile, __LINE__)));
}

XTRM_CArrayPtr XTRM_NewCArray(int32_t numElements)
{
    XTRM_CArrayPtr array(static_cast<CArray*>(COMN_Calloc(1, sizeof(CArray), kFile, __LINE__)));
    if (numElements > 0) {
        array->theValues =
            static_cast<CValue*>(COMN_Calloc(static_cast<size_t>(numElements), sizeof(CValue), kFile, __LINE__));
        array->numElements = numElements;
    }
    return array;
}

void XTRM_FreeCValue(CValue& value)
{
    CheckTypes(&value, 1);
    JTFreeCValue(&value);
}

CDict* XTRM_CopyCDict(const CDict* dict)
{
    if (dict == nullptr) {
        DIAG_OnPreconditionFailure(L"pDict != 0", nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    PartialCopy<CDict, XTRM_FreeCDict> copy{static_cast<CDict*>(COMN_Calloc(1, sizeof(CDict), kFile, __LINE__))};
    if (dict->numElements <= 0) {
        copy.record->numElements = dict->numElements;
        return copy.Release();
    }
    auto count = static_cast<size_t>(dict->numElements);
    copy.record->theValues = static_cast<CValue*>(COMN_Calloc(count, sizeof(CValue), kFile, __LINE__));
    copy.record->keys = static_cast<char**>(COMN_Calloc(count, sizeof(char*), kFile, __LINE__));
    // The count grows with each copied entry, so that a failure releases
    // exactly what was built.
    for (size_t i = 0; i < count; ++i) {
        copy.record->numElements = static_cast<int32_t>(i + 1);
        copy.record->keys[i] = STRG_StrDup(nullptr, dict->keys[i]);
        CopyValue(dict->theValues[i], copy.record->theValues[i]);
    }
    return copy.Release();
}

CArray* XTRM_CopyCArray(const CArray* array)
{
    if (array == nullptr) {
        DIAG_OnAssertFailure(L"pArray != 0", nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    PartialCopy<CArray, XTRM_FreeCArray> copy{
        static_cast<CArray*>(COMN_Calloc(1, sizeof(CArray), kFile, __LINE__))};
    if (array->numElements <= 0) {
        copy.record->numElements = array->numElements;
        return copy.Release();
    }
    auto count = static_cast<size_t>(array->numElements);
    copy.record->theValues = static_cast<CValue*>(COMN_Calloc(count, sizeof(CValue), kFile, __LINE__));
    for (size_t i = 0; i < count; ++i) {
        copy.record->numElements = static_cast<int32_t>(i + 1);
        CopyValue(array->theValues[i], copy.record->theValues[i]);
    }
    return copy.Release();
}

CStream* XTRM_CopyCStream(const CStream* stream)
{
    if (stream == nullptr) {
        DIAG_OnAssertFailure(L"pStream != 0", nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    PartialCopy<CStream, XTRM_FreeCRecord> copy{
        static_cast<CStream*>(COMN_Calloc(1, sizeof(CStream), kFile, __LINE__))};
    copy.record->read = stream->read;
    if (stream->data != nullptr) {
        const CStreamData& source = *stream->data;
        CStreamData* data = static_cast<CStreamData*>(COMN_Calloc(1, sizeof(CStreamData), kFile, __LINE__));
        copy.record->data = data;
        data->position = source.position;
        data->length = source.length;
        // The copy owns its bytes: the two streams never share a buffer.
        if (source.bytes != nullptr && source.length >= 0) {
            auto n = static_cast<size_t>(source.length);
            data->bytes = static_cast<char*>(COMN_Calloc(n + 2, 1, kFile, __LINE__));
            std::memcpy(data->bytes, source.bytes, n);
        }
    }
    return copy.Release();
}

JTCChar* XTRM_CopyJTCChar(const JTCChar* string)
{
    if (string == nullptr) {
        DIAG_OnAssertFailure(L"srcJTCChar != 0", nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    PartialCopy<JTCChar, XTRM_FreeCRecord> copy{nullptr};
    try {
        copy.record = static_cast<JTCChar*>(COMN_Calloc(1, sizeof(JTCChar), kFile, __LINE__));
        size_t n = string->length > 0 ? static_cast<size_t>(string->length) : 0;
        copy.record->bytes = static_cast<char*>(COMN_Calloc(n + 2, 1, kFile, __LINE__));
        if (n != 0 && string->bytes != nullptr) {
            std::memcpy(copy.record->bytes, string->bytes, n);
        }
        copy.record->length = string->length;
    } catch (const COMN_BadAllocException& e) {
        iXTRM_Failure::LogError(kWideFile, __LINE__,
                                RWWString(L"caught exception, COMN_BadAllocException ex: ") +
                                    RWWString(PlatformUtf8ToWide(e.what())));
        throw;
    }
    return copy.Release();
}
