/*
 * Drives a worker thread through its mailbox: starting, stopping, aborting and timer ticks each
 * post a message that the thread handles in its own time. Start posts the started message after
 * the underlying thread is running, and Stop posts the finished message before it calls Terminate.
 * In the other direction, the two send methods hand messages to the parent's mailbox, one of them
 * after stamping an object id on a copy.
 */
#include "AQMW/AQMW_ThreadBase.h"

#include <memory>
#include <string>

#include "LTHR/LTHR_Functions.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_TaskMessage.h"
#include "MSGQ/MSGQ_ThreadFinished.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "private/iAQMW_Log.h"

namespace {

const wchar_t kFile[] = L"AQMW_ThreadBase";

}  // namespace

AQMW_ThreadBase::AQMW_ThreadBase(const MTHR_MessageQueue& parentMailbox, const RWWString& name, int creationMode)
    : MTHR_ThreadBase(parentMailbox, name, creationMode)
{
    RegisterCallback(
        MTHR_ThreadCallback<AQMW_ThreadBase, MSGQ_ThreadFinished>(&AQMW_ThreadBase::OnThreadFinished, L"callback"));
}

AQMW_ThreadBase::~AQMW_ThreadBase() = default;

bool AQMW_ThreadBase::Start()
{
    iAQMW_DEBUG(L"Waiting for " << GetName().std() << L" thread: " << id() << L" to start...");
    // Any result but 0 is a failure: the caller gets false and no started message is posted.
    if (LTHR_ThreadBase::Start(0) != 0) {
        iAQMW_Log('E', kFile, __LINE__, L"Unable to start " + GetName().std() + L" thread.");
        return false;
    }
    iAQMW_DEBUG(L" started");
    iAQMW_DEBUG(L"Sending thread started message to " << GetName().std() << L" thread: " << id());
    Post(MSGQ_ThreadStarted(LTHR_GetCurrentThreadId()));
    return true;
}

void AQMW_ThreadBase::Stop()
{
    iAQMW_DEBUG(L"Sending thread finished message to " << GetName().std() << L" thread: " << id());
    // Posted ahead of Terminate, so that the message is already in the mailbox when the thread is
    // told to end.
    Post(MSGQ_ThreadFinished(LTHR_GetCurrentThreadId()));
    iAQMW_DEBUG(L"Waiting for " << GetName().std() << L" thread: " << id() << L" to terminate...");
    Terminate();
    iAQMW_DEBUG(GetName().std() << L" thread: " << id() << L" terminated.");
}

void AQMW_ThreadBase::SendAbortRequest(const XGEN_TaskMessageData& reason)
{
    iAQMW_DEBUG(L"Sending abort request to " << GetName().std() << L" thread: " << id());
    Post(MSGQ_AbortRequest(LTHR_GetCurrentThreadId(), reason, id()));
}

bool AQMW_ThreadBase::IsAbortPending() { return HasMessage(MSGQ_AbortRequest::kTypeId); }

void AQMW_ThreadBase::SendToParent(const MTHR_MessageBase& message) { PostToParent(message); }

void AQMW_ThreadBase::SendTaskMessageToParent(const COMN_Guid& objectId, const MTHR_MessageBase& message)
{
    // The caller's message is const, so the object id is set on a clone, which is freed on return.
    // A message that is not a MSGQ_TaskMessage goes to the parent without the id.
    std::unique_ptr<MTHR_MessageBase> copy(message.Clone());
    if (auto* taskMessage = dynamic_cast<MSGQ_TaskMessage*>(copy.get())) {
        taskMessage->SetObject(objectId);
    }
    PostToParent(*copy);
}

bool AQMW_ThreadBase::OnTimer()
{
    iAQMW_VERBOSE(L"Sending timer event to " << GetName().std() << L" thread: " << id());
    Post(MSGQ_TimerEvent(id()));
    return true;
}

// Kinds 0, 4 and kUnknownException return 2, others get the base class's answer. Kind 0 falls
// through and so logs three entries, kind 4 just the last two.
int AQMW_ThreadBase::OnUnhandledException(int kind)
{
    switch (kind) {
    case 0:
        iAQMW_Log('W', kFile, __LINE__, L"Unexpected exception class = " + std::to_wstring(kind));
        [[fallthrough]];
    case 4:
    case kUnknownException:
        iAQMW_Log('i', kFile, __LINE__, L"Unhandled exception class = " + std::to_wstring(kind));
        iAQMW_Log('E', kFile, __LINE__, L"Unhandled exception disposition will exit process.");
        return 2;
    default:
        iAQMW_Log('W', kFile, __LINE__,
                  L"Unhandled exception disposition will be fore MTHR base class, class = " + std::to_wstring(kind));
        return MTHR_ThreadBase::OnUnhandledException(kind);
    }
}

void AQMW_ThreadBase::ClearFirstUnhandledException()
{
    iAQMW_Log('W', kFile, __LINE__, L"Cleaning up thread after unhandled exception.");
    MTHR_ThreadBase::ClearFirstUnhandledException();
}

bool AQMW_ThreadBase::OnThreadFinished(MSGQ_ThreadFinished*) { return true; }
