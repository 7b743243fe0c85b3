// Job tickets: any file must open or be refused, and converting its
// JobTicket dictionary and opening its streams must end within the
// conversion limits, without a crash or a leak.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/PDFDocument.h"

namespace {

int32_t OpenEachStream(const char*, PDFValue* value, void*)
{
    PDFStreamRef stream = nullptr;
    if (value->type == kPDFStream && PDFOpenStream(value->value.handle, &stream)) {
        char buffer[4096];
        for (int32_t n = 0; PDFReadStream(buffer, sizeof buffer, stream, &n) && n > 0;) {
        }
        PDFCloseStream(stream);
    }
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::SetTicketLimits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzinput::MemoryFile file(data, size);
    uint32_t document = 0;
    int32_t error = 0;
    const char* reason = nullptr;
    PDFHandle ticket{};
    if (PDFDocOpen(file.Path().c_str(), &document, &error, &reason)) {
        if (PDFDocGetJobTicket(document, &ticket)) {
            JTFreeCDict(ConvertPDDictToCDict(ticket, 0, 0));
            PDFEnumerateDict(ticket, OpenEachStream, nullptr);
        }
        PDFDocClose(document);
    }
    return 0;
}
