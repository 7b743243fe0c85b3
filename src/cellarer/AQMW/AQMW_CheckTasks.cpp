#include "AQMW/AQMW_CheckTasks.h"

#include <memory>
#include <sstream>

#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_AllServicesFinished.h"
#include "MSGQ/MSGQ_NoMoreServices.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceCreated.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "XQMW/XQMW_Application.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"AQMW_CheckTasks";

// How long the finishing check waits for a service start still on its way.
constexpr DWORD kFinishingPauseMs = 1000;

std::string Narrow(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

template <class M>
void Register(AQMW_CheckTasks* thread, bool (AQMW_CheckTasks::*handler)(M*))
{
    thread->RegisterCallback(MTHR_ThreadCallback<AQMW_CheckTasks, M>(handler, RWWString(L"callback")));
}

}  // namespace

AQMW_CheckTasks::AQMW_CheckTasks(const MTHR_MessageQueue& mainMailbox, XQMW_Application& application,
                                 DWORD abortPollPeriodMs)
    : AQMW_ThreadBase(mainMailbox, RWWString(L"AQMW_CheckTasks"), 1), m_application(application),
      m_abortPollPeriodMs(abortPollPeriodMs)
{
    Register<MSGQ_TimerEvent>(this, &AQMW_CheckTasks::OnTimerEvent);
    Register<MSGQ_NoMoreServices>(this, &AQMW_CheckTasks::OnNoMoreServices);
    Register<MSGQ_ServiceCreated>(this, &AQMW_CheckTasks::OnServiceCreated);
    Register<MSGQ_ServiceStarted>(this, &AQMW_CheckTasks::OnServiceStarted);
    Register<MSGQ_ServiceFinished>(this, &AQMW_CheckTasks::OnServiceFinished);
    Register<MSGQ_ServiceStatusUpdate>(this, &AQMW_CheckTasks::OnServiceStatusUpdate);
    Register<MSGQ_SendTaskMessage>(this, &AQMW_CheckTasks::OnSendTaskMessage);
    Register<MSGQ_AbortRequest>(this, &AQMW_CheckTasks::OnAbortRequest);
    Register<MSGQ_ServiceResourcesAllocated>(this, &AQMW_CheckTasks::OnServiceResourcesAllocated);
    Register<MSGQ_ThreadStarted>(this, &AQMW_CheckTasks::OnThreadStarted);
}

AQMW_CheckTasks::~AQMW_CheckTasks() = default;

void AQMW_CheckTasks::RequestFinish()
{
    iAQMW_VERBOSE(L"Sending finish processing request to the check tasks thread");
    Post(MSGQ_NoMoreServices(GetCurrentThreadId()));
}

int AQMW_CheckTasks::OnUnhandledException(int)
{
    iAQMW_LOG('E', L"Terminating thread and process on unhandled exception.");
    return 2;
}

RWWString AQMW_CheckTasks::ServiceName(const TaskEntry& entry) const
{
    return entry.service.Get() != nullptr ? entry.service->GetServiceName() : RWWString();
}

void AQMW_CheckTasks::AbortTask(int32_t taskId, TaskEntry& entry, const XGEN_TaskMessageData& reason)
{
    entry.state = kAbortSent;
    entry.service->SendAbortRequest(reason);
    XQMW_Application::PrintTaskLine(taskId, L" aborted");
}

void AQMW_CheckTasks::EnterState(int32_t taskId, TaskEntry& entry, TaskState state)
{
    if (m_aborting) {
        iAQMW_DEBUG(L"Service manager aborted " << ServiceName(entry) << L" task: " << taskId
                                                << L": QMW terminated -- number of active services: "
                                                << m_taskList.size());
        AbortTask(taskId, entry, m_abortData);
        return;
    }
    entry.state = state;
    iAQMW_DEBUG(L"Service manager added " << ServiceName(entry) << L" task: " << taskId
                                          << L" -- number of active services: " << m_taskList.size());
    XQMW_Application::PrintTaskLine(taskId, L" started");
}

bool AQMW_CheckTasks::OnServiceCreated(MSGQ_ServiceCreated* message)
{
    const int32_t taskId = message->GetTaskId();
    COMN_ReferenceCountPointer<AQMW_ServiceThread> service = message->GetService();
    if (m_taskList.count(taskId) != 0) {
        DIAG_OnPreconditionFailure(L"m_taskList.find(msg.taskId()) == m_taskList.end()", nullptr, kFile, __LINE__);
        return true;
    }
    if (service.Get() == nullptr) {
        DIAG_OnPreconditionFailure(L"!msg.pThread().isNull()", nullptr, kFile, __LINE__);
        return true;
    }
    TaskEntry& entry = m_taskList[taskId];
    entry.service = service;
    EnterState(taskId, entry, kCreated);
    return true;
}

bool AQMW_CheckTasks::OnServiceStarted(MSGQ_ServiceStarted* message)
{
    const int32_t taskId = message->GetTaskId();
    auto found = m_taskList.find(taskId);
    if (found == m_taskList.end()) {
        DIAG_OnPreconditionFailure(L"m_taskList.find(msg.taskId()) != m_taskList.end()", nullptr, kFile, __LINE__);
        return true;
    }
    EnterState(taskId, found->second, kStarted);
    if (!IsTimerRunning()) {
        iAQMW_DEBUG(L"Starting abort polls every " << m_abortPollPeriodMs << L"ms ...");
        StartTimer(m_abortPollPeriodMs);
    }
    return true;
}

bool AQMW_CheckTasks::OnTimerEvent(MSGQ_TimerEvent*)
{
    iAQMW_VERBOSE(L"Checking abort status of tasks...");
    if (m_taskList.empty()) {
        if (IsTimerRunning()) {
            iAQMW_LOG('E', L"Abort polls are enabled when no tasks are active -- stopping abort polls");
            StopTimer();
        }
        return true;
    }
    for (auto& [taskId, entry] : m_taskList) {
        iAQMW_VERBOSE(L"Checking abort status of " << ServiceName(entry) << L" task: " << taskId);
        if (entry.state == kAbortSent) {
            continue;
        }
        RWWString reason;
        if (!m_application.CheckForAbort(taskId, reason)) {
            continue;
        }
        iAQMW_VERBOSE(L"Aborting " << ServiceName(entry) << L" task: " << taskId << L" for reason: " << reason);
        XGEN_TaskMessageData abort;
        abort.SetCode(AQMW_MSG_TASK_ABORTED_BY_COORDINATOR);
        AbortTask(taskId, entry, abort);
    }
    iAQMW_VERBOSE(L"...Done checking abort status of tasks");
    return true;
}

bool AQMW_CheckTasks::OnAbortRequest(MSGQ_AbortRequest* message)
{
    if (!m_taskList.empty()) {
        iAQMW_DEBUG(L"Aborting " << m_taskList.size() << L"  active tasks...");
    }
    m_aborting = true;
    m_abortData = message->GetData();
    for (auto& [taskId, entry] : m_taskList) {
        iAQMW_DEBUG(L"Aborting " << ServiceName(entry) << L" task: " << taskId << L": QMW terminated");
        AbortTask(taskId, entry, m_abortData);
    }
    return true;
}

bool AQMW_CheckTasks::OnServiceStatusUpdate(MSGQ_ServiceStatusUpdate* message)
{
    const int32_t taskId = message->GetTaskId();
    const RWWString service = message->GetServiceName();
    const int32_t percent = message->GetPercentComplete();
    iAQMW_Print(Narrow(service) + " task: " + std::to_string(taskId) + " is " + std::to_string(percent) + "% complete");
    iAQMW_VERBOSE(L"Reporting processing status of " << percent << L"% for " << service << L" task: " << taskId);
    m_application.SetTaskStatus(taskId, service, percent);
    return true;
}

bool AQMW_CheckTasks::OnSendTaskMessage(MSGQ_SendTaskMessage* message)
{
    iAQMW_VERBOSE(L"Send task message received by thread: " << message->GetSenderThreadId());
    try {
        m_application.SendTaskMessage(message->GetServiceName(), message->GetTaskId(), message->GetData());
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"COMN_Exception thrown while sending message to task server for task: "
                           << message->GetTaskId() << L" -- " << iAQMW_Report(exception));
    }
    return true;
}

bool AQMW_CheckTasks::OnServiceResourcesAllocated(MSGQ_ServiceResourcesAllocated* message)
{
    const int32_t taskId = message->GetTaskId();
    iAQMW_DEBUG(L"Resources allocated for task: " << taskId);
    PostToParent(MSGQ_ServiceResourcesAllocated(GetCurrentThreadId(), taskId));
    XQMW_Application::PrintTaskLine(taskId, L" resources allocated");
    return true;
}

bool AQMW_CheckTasks::OnServiceFinished(MSGQ_ServiceFinished* message)
{
    const int32_t taskId = message->GetTaskId();
    // The ticket came with the message: it is this thread's to delete.
    std::unique_ptr<XTRM_JobTicket> ticket(message->GetJobTicket());
    const bool success = message->IsSuccess();
    if (!message->GetSummary().empty()) iAQMW_Print(message->GetSummary());
    auto found = m_taskList.find(taskId);
    if (found == m_taskList.end()) {
        DIAG_OnPreconditionFailure(L"m_taskList.find(msg.taskId()) != m_taskList.end()", nullptr, kFile, __LINE__);
        return true;
    }
    const RWWString service = ServiceName(found->second);
    iAQMW_DEBUG(L"Finishing " << service << L" task: " << taskId << L" -- completion status: "
                              << (success ? L" (success)" : L" (failure)"));
    try {
        if (ticket != nullptr) {
            m_application.FinishTask(taskId, *ticket, success);
        } else {
            iAQMW_LOG('E', L"No job ticket came with the end of " << service << L" task: " << taskId);
        }
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Exception caught while finishing " << service << L" task: " << taskId << L" Error: "
                                                            << iAQMW_CodeAndText(exception));
    }
    iAQMW_DEBUG(L"Deleting task: " << taskId);
    found->second.service->Stop();
    m_taskList.erase(found);
    ticket.reset();
    XQMW_Application::PrintTaskFinished(taskId, success);
    iAQMW_DEBUG(L"Number of active services: " << m_taskList.size());
    if (m_taskList.empty()) {
        iAQMW_DEBUG(L"Stopping abort polls");
        StopTimer();
    }
    return ContinueAfterFinishingCheck();
}

bool AQMW_CheckTasks::OnNoMoreServices(MSGQ_NoMoreServices*)
{
    iAQMW_DEBUG(L"Service manager received finish request...");
    m_finishing = true;
    iAQMW_DEBUG(L"Number of active services: " << m_taskList.size());
    const bool continueProcessing = ContinueAfterFinishingCheck();
    if (!(m_taskList.empty() || continueProcessing)) {
        DIAG_OnPostconditionFailure(L"m_taskList.empty() || continueProcessing", nullptr, kFile, __LINE__);
    }
    return continueProcessing;
}

bool AQMW_CheckTasks::ContinueAfterFinishingCheck()
{
    if (!m_finishing || !m_taskList.empty()) {
        return true;
    }
    iAQMW_DEBUG(L"Checking for thread termination...");
    // A service the main thread started last may not have reported yet.
    Sleep(kFinishingPauseMs);
    if (HasMessage(MSGQ_ServiceStarted().TypeId())) {
        iAQMW_DEBUG(L"...Services not finished");
        return true;
    }
    iAQMW_DEBUG(L"...All services finished");
    PostToParent(MSGQ_AllServicesFinished(GetCurrentThreadId()));
    return false;
}

bool AQMW_CheckTasks::OnThreadStarted(MSGQ_ThreadStarted*) { return true; }
