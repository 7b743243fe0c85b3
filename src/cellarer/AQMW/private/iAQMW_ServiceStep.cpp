#include "private/iAQMW_ServiceStep.h"

#include "AELM/AELM_Messages.h"
#include "AELM/AELM_ServerFailure.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_TaskText.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_ServiceThread";

}  // namespace

bool iAQMW_RunServiceStep(const std::wstring& serviceName, int32_t taskId, const std::function<bool()>& step,
                          const std::function<void(const XGEN_TaskMessageData& message)>& relay,
                          const std::function<void()>& clearSuccess)
{
    const std::wstring request = L" request: " + std::to_wstring(taskId) + L" - task failed ";
    try {
        return step();
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_Exception thrown while processing " + serviceName + request + iAQMW_Report(exception));
        if (static_cast<uint32_t>(exception.GetCode()) == ARCH_MSG_RSM_UNREACHABLE) {
            iAQMW_Log('E', kFile, __LINE__, L"RSM service appears to be down.");
            relay(iAQMW_Message(AQMW_MSG_RSM_DOWN));
        } else {
            relay(AELM_FailureMessage(exception.GetCode()));
        }
        clearSuccess();
        return false;
    } catch (...) {
        iAQMW_Log('E', kFile, __LINE__, L"Unexpected exception thrown while processing " + serviceName + request);
        relay(iAQMW_Message(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY));
        clearSuccess();
        throw;
    }
}

COMN_Guid iAQMW_JobIdOf(XTRM_JobTicket* ticket)
{
    if (ticket == nullptr) {
        return COMN_Guid();
    }
    try {
        return COMN_Guid(ticket->GetEntry<XTRM_ExtensionString>("KVR_JobId").GetValue().std());
    } catch (const COMN_Exception&) {
        return COMN_Guid();
    }
}

COMN_Guid iAQMW_JacketIdOf(XTRM_JobTicket* ticket)
{
    if (ticket == nullptr || ticket->GetNumContents() != 1 || !ticket->GetContents().HasArchiver()) {
        return COMN_Guid();
    }
    const XTRM_Archiver* archiver = ticket->GetContents().GetArchiver();
    return archiver != nullptr ? archiver->GetArchiveId() : COMN_Guid();
}
