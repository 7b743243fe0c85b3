#include "AQMW/AQMW_Services.h"

#include <iterator>

// Each service's header comes here when its thread class is wired in.
#include "AQMW/AQMW_ArchiveService.h"
#include "AQMW/AQMW_RetrieveService.h"
#include "AQMW/AQMW_VerifyService.h"
#include "AQMW/AQMW_CopyService.h"

namespace {

// The maker of a service thread class that takes (manager mailbox, pool
// thread mailbox, task id, ticket).
template <class Service>
AQMW_ServiceThread* Make(const MTHR_MessageQueue& managerMailbox, const MTHR_MessageQueue& poolThreadMailbox,
                         int32_t taskId, XTRM_JobTicket* ticket)
{
    return new Service(managerMailbox, poolThreadMailbox, taskId, ticket);
}

// In the order in which names are compared.
const AQMW_ServiceKind kKinds[] = {
    {L"Archive", Make<AQMW_ArchiveService>, L"Creating archive service thread for task: ",
     L"Starting archive service thread for task: "},
    {L"MediumLogicalCopy", Make<AQMW_CopyService>, L"Creating logical tape copy service thread for task: ",
     L"Starting copy service thread for task: "},
    {L"Retrieve", Make<AQMW_RetrieveService>, L"Creating retrieve service thread for task: ",
     L"Starting retrieve service thread for task: "},
    {L"MediumVerify", Make<AQMW_VerifyService>, L"Creating medium verify service thread for task: ",
     L"Starting verify service thread for task: "},
};

}  // namespace

std::vector<RWWString> AQMW_ServiceNames()
{
    return {RWWString(L"Archive"), RWWString(L"MediumLogicalCopy"), RWWString(L"MediumVerify"), RWWString(L"Retrieve")};
}

const AQMW_ServiceKind* AQMW_FindServiceKind(const RWWString& name)
{
    for (const AQMW_ServiceKind& kind : kKinds) {
        if (name.std() == kind.name) {
            return &kind;
        }
    }
    return nullptr;
}

int32_t AQMW_CleanupFailedCopies()
{
    return static_cast<int32_t>(AQMW_CopyService::CleanupFailedCopies());
}
