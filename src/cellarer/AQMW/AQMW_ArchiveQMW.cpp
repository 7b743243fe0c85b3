/*
 * Runs the archive program: it connects to the database, starts the task manager and the pool
 * thread, then takes tasks one at a time and starts a service thread for each. After a launch the
 * main loop waits in its own mailbox until that service reports its resources as allocated, and
 * only then looks for another task. The end of the loop asks the task manager to finish and waits
 * for all services. Console events and QuitNow reach the running tasks through the task manager,
 * which is why its pointer is guarded by m_lock. Threads are stopped before the medium factory is
 * shut down.
 */
#include "AQMW/AQMW_ArchiveQMW.h"

#include <string>

#include "AMDM/AMDM_MediumFactory.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveServerThread.h"
#include "AQMW/AQMW_CheckTasks.h"
#include "AQMW/AQMW_MediumArchive.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "AQMW/AQMW_Services.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Schema.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "MSGQ/MSGQ_AllServicesFinished.h"
#include "MSGQ/MSGQ_ServiceCreated.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32ConsoleControl.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"AQMW_ArchiveQMW";
const char kProductTitle[] = "Velmo Archive/Retrieve QMW";
const wchar_t kConsoleStop[] = L"Console CTRL event received, terminating QMW";

constexpr DWORD kNormalPriorityClass = 0x20;
constexpr DWORD kHighPriorityClass = 0x80;
constexpr DWORD kRealtimePriorityClass = 0x100;

std::string Narrow(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

std::wstring SystemText(DWORD error)
{
    RWWString text;
    COMN_GetSystemMessage(error, text);
    return text.std();
}

// A missing privilege is only logged, so start-up goes on without it.
void EnablePrivilegeOrLog(APPL_Application& application, const wchar_t* privilege, const wchar_t* shownName)
{
    DWORD error = application.EnablePrivilege(privilege);
    if (error != 0) {
        iAQMW_LOG('E', L"Unable to enable the " << shownName << L" privilege. Error = " << error
                                                << L". Continuing execution.");
    }
}

// The program cannot work without its manager and reporting threads.
void StartOrThrow(AQMW_ThreadBase& thread)
{
    if (!thread.Start()) {
        std::wstring text = L"Unable to start the thread " + thread.GetName().std();
        iAQMW_LOG('E', text);
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, text.c_str(), kFile, __LINE__);
    }
}

}  // namespace

// The event is manual-reset and starts unsignalled. Once Terminate sets it, it stays set, so the
// resource wait and the pause after a failed take both end at once, whichever comes first.
AQMW_ArchiveQMW::AQMW_ArchiveQMW(int argc, char** argv)
    : XQMW_Application(argc, argv), m_terminateEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

AQMW_ArchiveQMW::~AQMW_ArchiveQMW()
{
    // A start-up that failed after the threads were started leaves them
    // to this point: none may outlive the application.
    StopThreads();
    // Closed only after the threads have ended, because they were given a reference to this
    // application.
    if (m_terminateEvent != nullptr) {
        CloseHandle(m_terminateEvent);
    }
}

// Nothing here stops the start-up: a registry value that cannot be read falls back to normal
// priority, and a refused priority or privilege is logged.
void AQMW_ArchiveQMW::SetPriorityAndPrivileges()
{
    DWORD priority = kNormalPriorityClass;
    try {
        priority = CNFG_RegNamedValue<DWORD>(L"Archiver", L"ArchiveRetrieveProcessPriority", kNormalPriorityClass,
                                             L"The process priority class of the Cellarer. Refer to "
                                             L"::SetPriorityClass for encoding.Default value is "
                                             L"NORMAL_PRIORITY_CLASS (0x20)",
                                             true)
                       .Value();
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Unable to read the process priority class from the registry, using normal priority: "
                           << iAQMW_CodeAndText(exception));
    }
    if (priority == kRealtimePriorityClass) {
        iAQMW_LOG('E', L"Process priority class in the registry is set to 'real-time'. Since this could lead to "
                       L"very ugly performance, will clip back to 'high' priority  and continue.");
        priority = kHighPriorityClass;
    }
    DWORD error = SetPriorityClass(priority);
    if (error != 0) {
        iAQMW_LOG('E', L"Unable to set the process priority class. Error = "
                           << error << L" Win32 message = " << SystemText(error) << L" Continuing execution.");
    }
    EnablePrivilegeOrLog(*this, L"SeBackupPrivilege", L"SE_BACKUP_NAME");
    EnablePrivilegeOrLog(*this, L"SeRestorePrivilege", L"SE_RESTORE_NAME");
}

void AQMW_ArchiveQMW::GetShortName(RWWString& name) { name = L"AQMW"; }

void AQMW_ArchiveQMW::GetDefaultName(RWWString& name) { name = L"Archive/Retrieve"; }

void AQMW_ArchiveQMW::GetServiceNames(std::vector<RWWString>& names) { names = AQMW_ServiceNames(); }

// The order matters: the database comes first, then the medium factory, then the removal of
// leftovers while no task can run, and the threads after that. A failed connection or thread start
// throws, while a failed clean-up is only logged. Failures leave by exception; bootFailure stays
// empty.
void AQMW_ArchiveQMW::InitAfterConnectToCoord(RWWString& bootFailure)
{
    iAQMW_Print(std::string("Starting ") + kProductTitle + "...");
    bootFailure = RWWString();
    iAQMW_DEBUG(L"Connecting to the Velmo database");
    if (int status = DBIF_DatabaseFactory::Connect(RWWString(L"AQMW"), true); status != 0) {
        std::wstring text = L"Couldn't initialize the database, code = " + std::to_wstring(status);
        iAQMW_LOG('E', text);
        throw COMN_Exception(static_cast<int32_t>(ARCH_MSG_DATABASE_UNREACHABLE), text.c_str(), kFile, __LINE__);
    }
    iAQMW_DEBUG(L"Initializing the MediumFactory");
    AMDM_MediumFactory::Initialize();
    // No write of this installation runs now: what an earlier process left
    // of archives it never settled can go before any task starts.
    if (uint32_t status = AQMW_MediumArchive::RemoveUnsettledArchives(); status != 0) {
        iAQMW_LOG('E', L"Removing the leftovers of unsettled archives failed. Continuing. Status = " << status);
    }
    {
        // Windows delivers console events on a thread of their own, and the handler reads
        // m_taskManager under this lock. It therefore sees either no manager or one that has been
        // started.
        LCMN_CriticalSectionLock lock(m_lock);
        iAQMW_DEBUG(L"Creating service thread manager");
        m_taskManager = std::make_unique<AQMW_CheckTasks>(m_mainMailbox, *this);
        iAQMW_DEBUG(L"Starting service thread manager");
        StartOrThrow(*m_taskManager);
    }
    iAQMW_DEBUG(L"Creating archive server thread");
    m_poolThread = std::make_unique<AQMW_ArchiveServerThread>(m_mainMailbox, *this);
    iAQMW_DEBUG(L"Starting archive server thread");
    StartOrThrow(*m_poolThread);
    if (int32_t status = AQMW_CleanupFailedCopies(); status != 0) {
        iAQMW_LOG('E', L"Copy-service clean up failed. Continuing. Status = " << status);
    }
}

void AQMW_ArchiveQMW::Terminate()
{
    // The flag is set before the event, so that a wait woken by the event already finds the
    // termination recorded.
    m_terminated = true;
    SetEvent(m_terminateEvent);
    // A take that waits for the coordinator is withdrawn; a task that
    // crossed the withdrawal goes back to the coordinator.
    StopTakingTasks();
}

// TRUE tells Windows that the event is handled and keeps further handlers, including the default
// one that ends the process, from running. FALSE passes an unknown event on.
BOOL AQMW_ArchiveQMW::OnConsoleControlEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        // Held until the abort request is queued, so that StopThreads cannot delete the task
        // manager in between.
        LCMN_CriticalSectionLock lock(m_lock);
        // A stop the operator asked for, not a fault: information, also on
        // the console.
        iAQMW_LOG('i', kConsoleStop);
        WriteConsoleLine(kConsoleStop);
        // Comes before the check for a manager: a stop that arrives during start-up still keeps
        // the main loop from taking a task.
        Terminate();
        if (m_taskManager != nullptr) {
            XGEN_TaskMessageData reason;
            reason.SetCode(AQMW_MSG_CONSOLE_CONTROL_ABORT);
            m_taskManager->SendAbortRequest(reason);
        }
        return TRUE;
    }
    case CTRL_LOGOFF_EVENT:
        // The base class sees the logoff, but its answer is dropped: the program goes on running.
        APPL_Application::OnConsoleControlEvent(event);
        return TRUE;
    default:
        return FALSE;
    }
}

int32_t AQMW_ArchiveQMW::QuitNow()
{
    iAQMW_LOG('E', L"Quit Now request received, terminating QMW");
    LCMN_CriticalSectionLock lock(m_lock);
    // With no task manager there are no tasks to abort, so the request ends the main loop instead.
    if (m_taskManager == nullptr) {
        Terminate();
        return 0;
    }
    // The running tasks are aborted; the main loop goes on taking tasks.
    XGEN_TaskMessageData reason;
    reason.SetCode(AQMW_MSG_QUIT_NOW_ABORT);
    m_taskManager->SendAbortRequest(reason);
    return 0;
}

// Answers false only after a termination. Why the wait ended does not matter, since the loop tests
// both conditions again each time; the timeout catches a change that signals neither event.
bool AQMW_ArchiveQMW::WaitForTaskResources()
{
    // A task that ends lets its media go: the loop asks again then, not
    // only at the next poll (a copy that held more media than the drives
    // allow kept a program with no task left from ending for 5 s).
    const HANDLE wakes[] = {m_terminateEvent, AMDM_MediumFactoryBase::GetMediumReleasedEvent()};
    while (!IsTerminated() && !AMDM_MediumFactoryBase::CanServiceAnotherTask()) {
        WaitForMultipleObjects(2, wakes, FALSE, kResourcePollMs);
    }
    return !IsTerminated();
}

// The result keeps the code of the last exception met while taking or launching a task, and a
// later success does not clear it. A failed stand-alone task gives 1 only when no such code is
// set.
int32_t AQMW_ArchiveQMW::Main(int, char**)
{
    iAQMW_DEBUG(L"Starting main loop for QMW application");
    int32_t result = 0;
    if (!AMDM_MediumFactoryBase::CanServiceAnotherTask()) {
        iAQMW_LOG('E', L"No device detected. QMW will start, but will not process anything.");
    }
    while (!IsTerminated() && !IsRestartRequested()) {
        iAQMW_DEBUG(L"Waiting for task resources...");
        // The resource wait comes first, so no task is taken from the coordinator while there is
        // nothing to run it on.
        if (!WaitForTaskResources() || !TakeAndRunTask(result)) {
            break;
        }
    }
    iAQMW_DEBUG(L"Ending main loop for QMW application -- Waiting for services to complete...");
    // Has to precede the wait below, which has no time limit and expects the answer to this
    // request.
    m_taskManager->RequestFinish();
    WaitForAllServicesFinished();
    // Stand-alone, the caller learns from the exit code that a task failed.
    if (result == 0 && HasStandaloneTaskFailed()) {
        result = 1;
    }
    return result;
}

// Answers false only when GetNextTask has no task to give, which ends the main loop. A failed take
// or launch answers true, so that one bad task does not stop the program.
bool AQMW_ArchiveQMW::TakeAndRunTask(int32_t& result)
{
    auto ticket = std::make_unique<XTRM_JobTicket>();
    RWWString service;
    int32_t taskId = 0;
    iAQMW_DEBUG(L"Getting next task...");
    try {
        if (!GetNextTask(taskId, service, *ticket)) {
            return false;
        }
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Exception caught while getting next task.  Error: " << iAQMW_CodeAndText(exception));
        result = exception.GetCode();
        // The next pass asks again, after a pause: a coordinator that keeps
        // failing is not asked in a tight loop.
        WaitForSingleObject(m_terminateEvent, kResourcePollMs);
        return true;
    }
    iAQMW_DEBUG(L"Processing task " << taskId << L" for service: " << service);
    // Schema steps applied since they were read count from this task on.
    DBIF_Schema::ReadStepsAgainWhereMissing(DBIF_DatabaseFactory::GetDatabase());
    bool launched = false;
    // Set anew for each task, so that a reason left by an earlier one is not reported. ProcessTask
    // replaces it when the program has been terminated, and FinishUnlaunchedTask sends it.
    m_refusal = AQMW_MSG_SERVICE_NOT_AVAILABLE;
    try {
        launched = ProcessTask(taskId, service, *ticket);
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Exception caught while processing " << service << L" task " << taskId << L".  Error: "
                                                             << iAQMW_CodeAndText(exception));
        result = exception.GetCode();
    }
    if (launched) {
        // The service owns the ticket now; the task manager deletes it.
        ticket.release();
        // Holds the loop until the service has its resources; the next question whether another
        // task can be serviced is then asked with these already taken.
        WaitForServiceResources(taskId);
    } else {
        FinishUnlaunchedTask(taskId, service, *ticket);
    }
    // The waits accept only the message they expect as the first in the mailbox. Anything left
    // over from this task would be fatal in the next wait.
    m_mainMailbox.Clear();
    return true;
}

// The answer decides who owns the ticket. True means it has passed to the service or to a queued
// message, and the caller lets go of it; false means the caller still owns it and finishes the
// task itself.
bool AQMW_ArchiveQMW::ProcessTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket)
{
    // The termination may have come while the task was being taken. It is then refused with the
    // abort code rather than as an unavailable service.
    if (IsTerminated()) {
        iAQMW_LOG('E', L"Not processing task: " << taskId << L", QMW has been terminated");
        m_refusal = AQMW_MSG_CONSOLE_CONTROL_ABORT;
        return false;
    }
    iAQMW_Print("Launching " + Narrow(service) + " task: " + std::to_string(taskId));
    const AQMW_ServiceKind* kind = AQMW_FindServiceKind(service);
    if (kind == nullptr) {
        iAQMW_LOG('E', L"Unable to process unknown service: " << service << L", service request is ignored");
        return false;
    }
    iAQMW_DEBUG(kind->creatingText << taskId);
    // The thread is held by a reference count, shared with the task manager through the message
    // below, so it can outlive this method.
    COMN_ReferenceCountPointer<AQMW_ServiceThread> thread(
        kind->make(m_taskManager->GetMailbox(), m_poolThread->GetMailbox(), taskId, &ticket));
    // Listed before the service can report anything.
    m_taskManager->Post(MSGQ_ServiceCreated(taskId, thread));
    iAQMW_DEBUG(kind->startingText << taskId);
    if (!thread->Start()) {
        // The manager releases the main loop and finishes the task as
        // failed, as it would for a service that ended at once.
        iAQMW_LOG('E', L"The " << service << L" service thread of task " << taskId << L" could not be started");
        m_taskManager->Post(MSGQ_ServiceResourcesAllocated(GetCurrentThreadId(), taskId));
        m_taskManager->Post(MSGQ_ServiceFinished(GetCurrentThreadId(), taskId, &ticket, false));
    }
    // True even when the start failed: the finished message queued above carries the ticket.
    // Answering false would finish the task a second time and delete the ticket twice.
    return true;
}

// Reporting the reason and finishing the task are guarded separately, so a message that cannot be
// sent does not leave the task open at the coordinator.
void AQMW_ArchiveQMW::FinishUnlaunchedTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket)
{
    XGEN_TaskMessageData message;
    message.SetCode(m_refusal);
    message.AddParameter(service);
    message.AddParameter(taskId, 10);
    try {
        SendTaskMessage(service, taskId, message);
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Exception caught while reporting why task " << taskId << L" was not processed.  Error: "
                                                                     << iAQMW_CodeAndText(exception));
    }
    try {
        FinishTask(taskId, ticket, false);
    } catch (const COMN_Exception& exception) {
        iAQMW_LOG('E', L"Exception caught while finishing " << service << L" task: " << taskId << L" Error: "
                                                            << iAQMW_CodeAndText(exception));
    }
    PrintTaskFinished(taskId, false);
}

// Takes exactly one message and checks its type, class and task id in turn. A mismatch, such as
// the report of task 8 while waiting for task 7, means the loop and the services are out of step,
// and is raised as a fatal error.
void AQMW_ArchiveQMW::WaitForServiceResources(int32_t taskId)
{
    m_mainMailbox.Wait(INFINITE);
    std::unique_ptr<MTHR_MessageBase> message;
    const std::wstring start =
        L"Error waiting for service resources allocated message for task: " + std::to_wstring(taskId);
    if (!m_mainMailbox.Get(message)) {
        iAQMW_LOG('E', start << L" - no message");
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(412): FATAL ERROR");
    }
    // A default-constructed message supplies the type id to compare with.
    const int32_t expectedType = MSGQ_ServiceResourcesAllocated().TypeId();
    if (message->TypeId() != expectedType) {
        iAQMW_LOG('E', start << L" - wrong message type: " << message->TypeId());
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(419): FATAL ERROR");
    }
    auto* allocated = dynamic_cast<MSGQ_ServiceResourcesAllocated*>(message.get());
    if (allocated == nullptr) {
        iAQMW_LOG('E', start << L" -  dynamic cast failed");
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(430): FATAL ERROR");
    }
    if (allocated->GetTaskId() != taskId) {
        iAQMW_LOG('E', start << L" - wrong task id: " << allocated->GetTaskId());
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(437): FATAL ERROR");
    }
}

// Relies on a mailbox without leftovers, which TakeAndRunTask provides by clearing it after each
// task.
void AQMW_ArchiveQMW::WaitForAllServicesFinished()
{
    m_mainMailbox.Wait(INFINITE);
    std::unique_ptr<MTHR_MessageBase> message;
    if (!m_mainMailbox.Get(message)) {
        iAQMW_LOG('E', L"Error waiting for all services finished message");
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(460): FATAL ERROR");
    }
    if (message->TypeId() != MSGQ_AllServicesFinished().TypeId()) {
        iAQMW_LOG('E', L"Error waiting for all services finished message - wrong message type: " << message->TypeId());
        LCMN_RaiseFatalError(L"AQMW_ArchiveQMW(466): FATAL ERROR");
    }
    iAQMW_DEBUG(L"...All services completed");
}

// May run twice, from CleanupBeforeCoordDisconnect and again from the destructor; the null checks
// and resets make the second call do nothing. The pool thread goes last, because the services were
// given its mailbox.
void AQMW_ArchiveQMW::StopThreads()
{
    iAQMW_DEBUG(L"Waiting for all service threads to complete");
    {
        // Only the task manager needs the lock, as the console handler and QuitNow do not touch
        // the pool thread.
        LCMN_CriticalSectionLock lock(m_lock);
        if (m_taskManager != nullptr) {
            m_taskManager->Stop();
            m_taskManager.reset();
        }
    }
    iAQMW_DEBUG(L"Waiting for the archive server thread to complete");
    if (m_poolThread != nullptr) {
        m_poolThread->Stop();
        m_poolThread.reset();
    }
}

int32_t AQMW_ArchiveQMW::CleanupBeforeCoordDisconnect()
{
    // Both threads have ended before the factory shuts down, so neither can ask it for a medium
    // afterwards.
    StopThreads();
    iAQMW_DEBUG(L"Shutting Down the MediumFactory");
    AMDM_MediumFactory::Shutdown();
    iAQMW_DEBUG(L"Ending the Archive/Retrieve QMW application");
    iAQMW_Print(std::string("Exiting ") + kProductTitle + "...");
    return 0;
}
