#include "private/iXTRM_ByteStream.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_SlotWriters.h"

namespace {

const int32_t kChunkSize = 4096;

struct StreamCloser {
    void operator()(std::remove_pointer_t<PDFStreamRef>* reader) const { PDFCloseStream(reader); }
};

[[noreturn]] void StreamFailure(const wchar_t* file, int line, int32_t code, const wchar_t* text, const char* key)
{
    RWWString wideKey(key, RWWString::ascii);
    iXTRM_Failure::Throw(file, line, code, text + wideKey, {wideKey});
}

}  // namespace

std::string iXTRM_ReadStreamBytes(const XTRM_Extension& extension, const char* key, const wchar_t* file)
{
    PDFStreamRef reader = nullptr;
    if (PDFOpenStream(extension.GetStream(key), &reader) == 0) {
        StreamFailure(file, __LINE__, XTRM_MSG_PDF_DATA_NOT_READ, L"Error opening PDF stream in ", key);
    }
    std::unique_ptr<std::remove_pointer_t<PDFStreamRef>, StreamCloser> open(reader);
    std::string data;
    char chunk[kChunkSize];
    for (;;) {
        int32_t count = 0;
        if (PDFReadStream(chunk, kChunkSize, reader, &count) == 0) {
            StreamFailure(file, __LINE__, XTRM_MSG_STREAM_READ_FAILED, L"Error reading PDF stream in ", key);
        }
        if (count <= 0) {
            return data;
        }
        data.append(chunk, static_cast<size_t>(std::min(count, kChunkSize)));
    }
}

void iXTRM_SetStreamBytes(XTRM_Extension& extension, const char* key, const std::string& bytes, const char* file,
                          int line)
{
    XTRM_CStreamPtr value(static_cast<CStream*>(COMN_Calloc(1, sizeof(CStream), file, line)));
    value->read = iXTRM_ByteStreamRead;
    value->data = static_cast<CStreamData*>(COMN_Calloc(1, sizeof(CStreamData), file, line));
    value->data->bytes = iXTRM_DoubleNulCopy(bytes.data(), bytes.size());
    value->data->length = static_cast<int32_t>(bytes.size());
    extension.SetStream(key, value.release());
}

int32_t iXTRM_ByteStreamRead(void* aBuffer, int32_t capacity, CStreamData* clientStuff)
{
    if (aBuffer == nullptr) {
        DIAG_OnPreconditionFailure(L"aBuffer", nullptr, L"XTRM_ByteStream", __LINE__);
        return -1;
    }
    if (clientStuff == nullptr) {
        DIAG_OnPreconditionFailure(L"clientStuff", nullptr, L"XTRM_ByteStream", __LINE__);
        return -1;
    }
    int32_t count = JTReadStreamData(aBuffer, capacity, clientStuff);
    if (count < 0) {
        clientStuff->position = 0;
    }
    return count;
}
