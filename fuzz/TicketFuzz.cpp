// Job tickets: any file must open or be refused, and converting its
// JobTicket dictionary and opening its streams must end within the
// conversion limits, without a crash or a leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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
    // Smaller limits than the defaults keep each input quick.
    setenv("VELMO_TICKET_MAX_NODES", "100000", 1);
    setenv("VELMO_TICKET_MAX_BYTES", "16777216", 1);
    setenv("VELMO_LOG_FILE", "/dev/null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The library opens paths: give it the bytes as a memory file.
    int fd = memfd_create("ticket", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    uint32_t document = 0;
    int32_t error = 0;
    const char* reason = nullptr;
    PDFHandle ticket{};
    if (PDFDocOpen(path.c_str(), &document, &error, &reason)) {
        if (PDFDocGetJobTicket(document, &ticket)) {
            JTFreeCDict(ConvertPDDictToCDict(ticket, 0, 0));
            PDFEnumerateDict(ticket, OpenEachStream, nullptr);
        }
        PDFDocClose(document);
    }
    close(fd);
    return 0;
}
