// Whole job tickets: any file must open into records (or be refused) and
// the job ticket must read those records, write them back and release
// them without a crash or a leak. A failed read is a COMN_Exception.
#include <cstddef>
#include <cstdint>

#include "COMN/COMN_Exception.h"
#include "FuzzInput.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_LogMessage.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::SetTicketLimits();
    DIAG_SetStandardErrorEcho(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzinput::MemoryFile file(data, size);
    const std::string& path = file.Path();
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
    return 0;
}
