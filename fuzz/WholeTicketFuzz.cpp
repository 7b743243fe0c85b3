// Whole job tickets: any file must open into records (or be refused) and
// the job ticket must read those records, write them back and release
// them without a crash or a leak. A failed read is a COMN_Exception.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "COMN/COMN_Exception.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_LogMessage.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("VELMO_TICKET_MAX_NODES", "100000", 1);
    setenv("VELMO_TICKET_MAX_BYTES", "16777216", 1);
    setenv("VELMO_LOG_FILE", "/dev/null", 1);
    DIAG_SetStandardErrorEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int fd = memfd_create("ticket", MFD_CLOEXEC);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    int32_t error = 0;
    const char* reason = nullptr;
    t_JTFullJobTicket* full = OpenFullJobTicket(path.data(), static_cast<int32_t>(path.size()), &error, &reason);
    if (full != nullptr) {
        try {
            XTRM_JobTicket ticket;
            ticket.InitFromHandle(full);
            ticket.GetJTHandle();
        } catch (const COMN_Exception&) {
            // A ticket the model refuses, as it should.
        }
        JTFreeFullJobTicket(full->jobTicket);
        full->jobTicket = nullptr;
        CloseFullJobTicket(full);
    }
    close(fd);
    return 0;
}
