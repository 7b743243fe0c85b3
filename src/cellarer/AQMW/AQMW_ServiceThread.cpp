/*
 * Runs one task on its own thread and serves as the base for concrete services, which supply
 * RunService and override the hooks. It is driven by messages: the thread start calls RunService,
 * medium threads registered through AddMediumThread report back to the mailbox, and the handlers
 * keep their states in m_thrdList. Archives that come back feed the file counters, byte reports
 * feed the percentage, and task messages are passed to the parent. The service ends through
 * FinishService, which stops remaining threads, cleans up, sums up the counters and posts
 * MSGQ_ServiceFinished last. A handler returns false right after it has called FinishService.
 */
#include "AQMW/AQMW_ServiceThread.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "AELM/AELM_JobTicketParser.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_ServerFailure.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_MediumThread.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCD/ARCD_DaemonServer.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "MSGQ/MSGQ_AbortConfirmation.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_CompleteMedium.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumMounted.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStarted.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_WaitingForMedium.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_TaskText.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"AQMW_ServiceThread";

RWWString Decimal(int64_t value) { return RWWString(std::to_wstring(value)); }

// A line of the task's events on standard output.
void PrintLine(const RWWString& line) { iAQMW_Print(PlatformWideToUtf8(line.std())); }

}  // namespace

// Binds each message type to the member that handles it; a message type added to the protocol
// needs its own line here. StopMediumThreads reads the mailbox without these callbacks, so a new
// type may need a branch in TakeFromStoppedThread as well. The second mailbox parameter is unnamed
// and not used.
AQMW_ServiceThread::AQMW_ServiceThread(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue&,
                                       const RWWString& name, int32_t taskId, XTRM_JobTicket* jobTicket)
    : AQMW_ThreadBase(parentMailbox, name, 1), m_taskId(taskId), m_jobTicket(jobTicket)
{
    typedef AQMW_ServiceThread S;
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_AbortConfirmation>(&S::OnAbortConfirmation, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_AbortRequest>(&S::AbortMediumThreads, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_CompleteMedium>(&S::OnCompleteMedium, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_FileError>(&S::OnFileError, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumFinished>(&S::OnMediumFinishedMessage, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumMounted>(&S::OnMediumMounted, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumStarted>(&S::OnMediumStarted, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumStatusUpdate>(&S::OnMediumStatusUpdate, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumMessage>(&S::OnMediumMessage, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_MediumProgressInfo>(&S::OnMediumProgressInfoMessage, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_ProcessArchive>(&S::OnArchiveProcessedMessage, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_ThreadStarted>(&S::OnThreadStarted, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<S, MSGQ_WaitingForMedium>(&S::OnWaitingForMedium, L"callback"));
    m_blackList = new AELM_BlackList;
}

AQMW_ServiceThread::~AQMW_ServiceThread() = default;

uint32_t AQMW_ServiceThread::GetInitialPercentComplete()
{
    // A function-local static is initialised on the first call, so the setting is read once per
    // process and a later change of it is not seen. The value is not limited here; callers cap it
    // at 100.
    static const uint32_t value =
        CNFG_RegNamedValue<DWORD>(L"Archiver", L"InitialPercentComplete", 5,
                                  L"Percent complete shown to the user after parsing a job ticket, default = 5", false)
            .Value();
    return value;
}

bool AQMW_ServiceThread::IsAbortPending()
{
    // The flag latches: once it is true the base class is not asked again and the answer stays
    // true. AbortMediumThreads and StopMediumThreads set the same flag directly.
    if (!m_isAbortRequested) {
        m_isAbortRequested = AQMW_ThreadBase::IsAbortPending();
    }
    return m_isAbortRequested;
}

// ---- hooks of the services --------------------------------------------------

bool AQMW_ServiceThread::IsWorkPending() { return !m_thrdList.empty(); }

// The four numbers are the files processed, failed, not processed and recovered, in the order
// FinishService passes them. The result decides whether the summary is sent; an override that
// returns false suppresses both the file-count messages and the text for the manager.
bool AQMW_ServiceThread::CleanupService(int32_t, int32_t, int32_t, int32_t)
{
    iAQMW_DEBUG(L"Service cleanup routine not implemented by derived class.");
    return true;
}

void AQMW_ServiceThread::HandleFileError(MSGQ_FileError* message)
{
    int32_t errorClass = message->GetErrorClass();
    // Classes 1 and 2 are the counted ones, with a separate budget each. A message of another
    // class is passed on at once and uses up neither.
    if (errorClass != 1 && errorClass != 2) {
        RelayTaskMessage(message->GetData());
        return;
    }
    // A reference, so that the decrement below changes the member and the count lasts from one
    // message to the next.
    int32_t& budget = errorClass == 1 ? m_fileWarningBudget : m_fileErrorBudget;
    bool abortTask = errorClass == 1 ? m_abortOnFileWarning : m_abortOnFileError;
    // The budget limits how many messages are shown. With a budget of 3 the first three are
    // relayed, the third is followed by the limit message, and the fourth is dropped. A budget
    // that starts at 0 relays none of them and no limit message either.
    if (budget > 0) {
        --budget;
        RelayTaskMessage(message->GetData());
        if (budget == 0) {
            RelayTaskMessage(AELM_MSG_FILE_ERROR_LIMIT_REACHED);
        }
    }
    if (abortTask && !m_isAbortRequested) {
        AbortTask(AELM_MSG_ABORTED_FOR_FILE_ERRORS);
    }
}

// The default passes the message on unchanged. An override that still wants it shown has to relay
// it itself, and it can also be called while FinishService is stopping the threads.
void AQMW_ServiceThread::OnMediumProgressInfo(MSGQ_MediumProgressInfo* message)
{
    RelayTaskMessage(message->GetData());
}

// Empty because the counting does not depend on it: OnArchiveProcessedMessage calls CountArchive
// after this hook, whatever an override does.
void AQMW_ServiceThread::OnArchiveProcessed(MSGQ_ProcessArchive*) {}

void AQMW_ServiceThread::OnMediumFinished(MSGQ_MediumFinished*) {}

// Asked while medium threads are still listed. An override that returns false ends the service
// early, and FinishService then stops the threads that remain.
bool AQMW_ServiceThread::ContinueAfterMediumFinished(MSGQ_MediumFinished*) { return true; }

// ---- operations for the services ----------------------------------------------

bool AQMW_ServiceThread::ParseJobTicket(AELM_JobTicketParser& parser)
{
    bool parsed = true;
    // Remembered instead of reported in the catch block, so that the limit message follows the
    // parser's own queued messages, which are relayed first.
    bool fileErrorLimit = false;
    try {
        parser.Parse();
    } catch (const COMN_Exception& e) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_Exception exception thrown while extracting the list of files to process for task: " +
                      std::to_wstring(m_taskId) + L" -- " + iAQMW_Report(e));
        parsed = false;
        switch (e.GetCode()) {
        case ARCH_MSG_JOB_FOLDER_NOT_FOUND:
            RelayTaskMessage(AQMW_MSG_JOB_FOLDER_NOT_FOUND, {RWWString(e.GetText())});
            break;
        case ARCH_MSG_FILE_ERROR_LIMIT:
            fileErrorLimit = true;
            break;
        case ARCH_MSG_INVALID_JOB_TICKET:
            RelayTaskMessage(AELM_MSG_INVALID_JOB_TICKET);
            break;
        default:
            // A workflow server or the catalogue that could not be reached
            // is named.
            if (AELM_IsOutage(e.GetCode())) {
                RelayTaskMessage(AELM_FailureMessage(e.GetCode()));
            }
            break;
        }
    } catch (...) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unexpected exception thrown while extracting the list of files to archive for task: " +
                      std::to_wstring(m_taskId));
        // Other exception types are not turned into a failed parse. They leave the method here,
        // before the parser's queued messages have been relayed.
        throw;
    }
    // The queue is emptied after a failed parse too, so that what the parser noted before it gave
    // up still reaches the user.
    XGEN_TaskMessageData queued;
    while (parser.NextMessage(queued)) {
        RelayTaskMessage(queued);
    }
    if (fileErrorLimit) {
        RelayTaskMessage(AELM_MSG_ABORTED_FOR_FILE_ERRORS);
    }
    if (!parsed) {
        ClearSuccess();
        return false;
    }
    // Reached after a successful parse, so the limits that HandleFileError works with come from a
    // complete ticket. The defaults of the members stay in force otherwise.
    TakeFileLimits(parser);
    uint32_t percent = std::min<uint32_t>(GetInitialPercentComplete(), 100);
    PostPercent(percent);
    return true;
}

void AQMW_ServiceThread::TakeFileLimits(const AELM_JobTicketParser& parser)
{
    m_fileErrorBudget = parser.GetMaxFileErrors();
    m_fileWarningBudget = parser.GetMaxFileWarnings();
    m_abortOnFileError = parser.IsMaxFileErrorsLimited();
    m_abortOnFileWarning = parser.IsMaxFileErrorsValue2();
}

// Adds to the total and to the failures alike, so the number of unprocessed files does not change.
// With 3 such files both counters grow by 3 and total - failed - processed stays as it was.
void AQMW_ServiceThread::AddFilesFailedBeforeMedia(int32_t files)
{
    m_totalFiles += files;
    m_failedFiles += files;
}

void AQMW_ServiceThread::SetTotalBytes(uint64_t bytes)
{
    if (bytes == 0) {
        iAQMW_Log('W', kFile, __LINE__,
                  L"Zero total bytes requested for processing by service '" + GetServiceName().std() +
                      L"' - percent complete will not be reported for task");
        // AddProgress divides by this value and takes 0 to mean that no total was set, so a
        // requested total of zero is stored as 1.
        bytes = 1;
    }
    m_totalBytes = bytes;
}

// Maps the bytes done onto the range from the initial percentage to 100. With an initial value of
// 5 and 1000 bytes in total, 500 bytes give 5 + 95 * 500 / 1000 = 52, as the division drops the
// fraction. Another 5 bytes still give 52, so nothing is posted.
void AQMW_ServiceThread::AddProgress(uint64_t bytes)
{
    if (m_totalBytes == 0) {
        // SetTotalBytes was not called: nothing to measure against.
        return;
    }
    // Bytes beyond the announced total are cut off, so the percentage stops at 100 even when the
    // threads report more than was planned.
    uint64_t remaining = m_totalBytes > m_processedBytes ? m_totalBytes - m_processedBytes : 0;
    uint64_t old = m_processedBytes;
    m_processedBytes += std::min(bytes, remaining);
    // The cap also protects the unsigned subtraction 100 - initial below, which would wrap around
    // for a configured value above 100.
    uint64_t initial = std::min<uint64_t>(GetInitialPercentComplete(), 100);
    uint64_t before = initial + (100 - initial) * old / m_totalBytes;
    uint64_t after = initial + (100 - initial) * m_processedBytes / m_totalBytes;
    if (after > before) {
        PostPercent(static_cast<uint32_t>(after));
    }
}

void AQMW_ServiceThread::AddMediumThread(const MediumThreadPtr& thread)
{
    if (thread.Get() == nullptr) {
        DIAG_OnPreconditionFailure(L"!pThread.isNull()", nullptr, kFile, __LINE__);
        return;
    }
    // The id is the key under which later messages find their entry, through the sender's thread
    // id. The thread must therefore have its id before it is added, and a second entry under the
    // same id is refused below.
    if (thread->id() == 0) {
        DIAG_OnPreconditionFailure(L"pThread->id() != 0", nullptr, kFile, __LINE__);
        return;
    }
    if (m_thrdList.find(thread->id()) != m_thrdList.end()) {
        DIAG_OnPreconditionFailure(L"m_thrdList.find(pThread->id()) == m_thrdList.end()", nullptr, kFile, __LINE__);
        return;
    }
    Entry& entry = m_thrdList[thread->id()];
    entry.state = createdNotStarted;
    entry.thread = thread;
}

int32_t AQMW_ServiceThread::CountThreadsInState(int32_t state) const
{
    return static_cast<int32_t>(std::count_if(m_thrdList.begin(), m_thrdList.end(),
                                              [state](const auto& item) { return item.second.state == state; }));
}

bool AQMW_ServiceThread::AllThreadsWaiting() const
{
    // std::all_of is true for an empty range, so the empty list needs its own answer.
    // ReshowWaitingStatus relies on this when it reads the first entry without a further check.
    if (m_thrdList.empty()) {
        return false;
    }
    return std::all_of(m_thrdList.begin(), m_thrdList.end(), [](const auto& item) { return IsWaiting(item.second); });
}

// Both states count as waiting for the display. They are kept apart because an abort has to cancel
// a pending mount for waitingForMount.
bool AQMW_ServiceThread::IsWaiting(const Entry& entry)
{
    return entry.state == waiting || entry.state == waitingForMount;
}

// Returns null for a thread that is not in the list, for example one that EndMediumThread has
// already removed. Callers check for this because messages name their sender by id alone.
AQMW_ServiceThread::Entry* AQMW_ServiceThread::Listed(DWORD threadId)
{
    auto found = m_thrdList.find(threadId);
    return found != m_thrdList.end() ? &found->second : nullptr;
}

void AQMW_ServiceThread::RelayTaskMessage(const XGEN_TaskMessageData& data)
{
    SendToParent(MSGQ_SendTaskMessage(id(), data, GetServiceName(), m_taskId));
}

void AQMW_ServiceThread::RelayTaskMessage(int32_t code, const std::vector<RWWString>& parameters)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    for (const RWWString& parameter : parameters) {
        data.AddParameter(parameter);
    }
    RelayTaskMessage(data);
}

void AQMW_ServiceThread::ReportNoWritableMedium(int32_t mediumClass, const std::wstring& pool)
{
    // Asked to tell two causes apart: 0 means that the pool can be reached and is simply out of
    // writable media, while another value is a system error that is put into words for the log and
    // the user.
    const uint32_t error = AMDM_MediumFactoryBase::GetPoolReachError(mediumClass, pool);
    if (error == 0) {
        iAQMW_Log('i', kFile, __LINE__, L"There are no available writable media, pool = " + pool);
        RelayTaskMessage(AQMW_MSG_POOL_HAS_NO_SPACE, {RWWString(pool)});
        return;
    }
    // Not a full pool: its share is down (its folder missing, or nothing
    // mounted on it).
    const std::wstring share = iAQMW_ShareOf(pool);
    const std::wstring why = iAQMW_SystemText(error);
    iAQMW_Log('E', kFile, __LINE__,
              L"Media pool " + pool + L" cannot be written: its share " + share + L" cannot be reached: " + why);
    RelayTaskMessage(AQMW_MSG_POOL_SHARE_UNREACHABLE, {RWWString(pool), RWWString(share), RWWString(why)});
}

// ---- abort --------------------------------------------------------------------

bool AQMW_ServiceThread::AbortMediumThreads(MSGQ_AbortRequest* request)
{
    iAQMW_VERBOSE(L"Abort request received for thread: " << id());
    // Flag and message are stored before the loop and outlive it: OnMediumStarted uses them to
    // abort a thread whose start is reported after this point.
    m_isAbortRequested = true;
    m_abortMessage = request->GetData();
    for (auto& [threadId, entry] : m_thrdList) {
        AbortThread(threadId, entry);
    }
    RelayTaskMessage(m_abortMessage);
    // With no thread listed, no MSGQ_MediumFinished will arrive to end the service, so it ends
    // here. Otherwise the abort is just begun, and the service finishes from
    // OnMediumFinishedMessage.
    if (m_thrdList.empty()) {
        FinishService();
        return false;
    }
    return true;
}

void AQMW_ServiceThread::AbortThread(DWORD threadId, Entry& entry)
{
    // Must come before the state is overwritten with abortSent, since waitingForMount is the only
    // record that there is a mount to cancel.
    if (entry.state == waitingForMount) {
        CancelMount(entry);
    }
    // An abort is sent once per thread from here, so StopMediumThreads can go through a list that
    // has already been aborted without sending it again.
    if (entry.state == abortSent || entry.state == abortConfirmed) {
        return;
    }
    iAQMW_VERBOSE(L"Aborting thread: " << threadId << L"...");
    entry.thread->SendAbortRequest(m_abortMessage);
    entry.state = abortSent;
}

void AQMW_ServiceThread::CancelMount(const Entry& entry)
{
    ARCH_ErrorCode status = AMDM_MediumFactoryBase::CancelMount(entry.thread->GetMediumId());
    // A failed cancel is logged and otherwise ignored; the caller goes on and still sends the
    // thread its abort.
    if (status.IsError()) {
        iAQMW_Log('W', kFile, __LINE__, L"Cancel of mount failed, status = " + PlatformUtf8ToWide(status.ToString()));
    }
}

// Builds a request with the service's own id and handles it directly instead of posting it, so the
// medium threads have been sent their abort by the time this call returns.
void AQMW_ServiceThread::AbortTask(int32_t code)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    MSGQ_AbortRequest request(id(), data, id());
    AbortMediumThreads(&request);
}

bool AQMW_ServiceThread::OnAbortConfirmation(MSGQ_AbortConfirmation* message)
{
    Entry* entry = Listed(message->GetSenderThreadId());
    // A repeated confirmation is dropped here; otherwise it would satisfy the count below again
    // and report the aborted task a second time.
    if (entry == nullptr || entry->state == abortConfirmed) {
        return true;
    }
    iAQMW_VERBOSE(L"Abort confirmation from thread: " << message->GetSenderThreadId());
    entry->state = abortConfirmed;
    // Threads that have finished are no longer listed and are not waited for. Of three threads
    // with one already gone, two confirmations are enough. A confirmed thread stays in the list
    // until its MSGQ_MediumFinished arrives.
    if (CountThreadsInState(abortConfirmed) == static_cast<int32_t>(m_thrdList.size())) {
        RelayTaskMessage(AELM_MSG_TASK_ABORTED);
    }
    return true;
}

// ---- start and finish ---------------------------------------------------------

bool AQMW_ServiceThread::OnThreadStarted(MSGQ_ThreadStarted*)
{
    PostToParent(MSGQ_ServiceStarted(id(), m_taskId));
    RelayTaskMessage(AQMW_MSG_SERVICE_STARTED, {GetServiceName()});
    bool keep = RunService();
    if (!keep) {
        // RunService may return false after it has handed its work to medium threads. While some
        // are listed the service stays alive, and the last one to finish ends it.
        keep = IsWorkPending();
    }
    // Sent after RunService has returned, even when there is nothing left to do, because the main
    // loop holds back the next task until it arrives.
    SendResourcesAllocated();
    if (!keep) {
        FinishService();
    }
    return keep;
}

void AQMW_ServiceThread::SendResourcesAllocated()
{
    PostToParent(MSGQ_ServiceResourcesAllocated(id(), m_taskId));
    m_resourcesAllocatedSent = true;
}

void AQMW_ServiceThread::FinishService()
{
    // A task aborted before its service started still frees the main loop,
    // which waits for this before it takes the next task.
    if (!m_resourcesAllocatedSent) {
        SendResourcesAllocated();
    }
    // Before the clean-up, which may remove what they still work on (the
    // copy's workspace).
    StopMediumThreads();
    // Taken after the threads have stopped, because archives that come back during the stop are
    // still counted. With 10 files in total, 2 failed and 7 processed, 1 is unprocessed. If one
    // failure was recovered, the summary says 8 done, 1 failed and 1 not processed, which again
    // makes 10.
    int32_t unprocessed = m_totalFiles - m_failedFiles - m_processedFiles;
    // Starts as true so that the summary is still sent when CleanupService throws and returns no
    // answer.
    bool summary = true;
    CleanupStep(L"clean-up",
                [&] { summary = CleanupService(m_processedFiles, m_failedFiles, unprocessed, m_recoveredFailures); });
    int32_t done = m_processedFiles + m_recoveredFailures;
    // Read before the abort clears m_success. A task that is still successful reports its count
    // even when it is 0, together with the message that no files were processed; a failed task
    // with nothing done leaves both out.
    const bool reportDone = m_success || done > 0;
    // An aborted task did not do all its ticket asked, whatever it did; its
    // summary stays the one it would have sent.
    if (m_isAbortRequested) {
        ClearSuccess();
    }
    // Stays empty when the clean-up returned false, and is then posted empty with
    // MSGQ_ServiceFinished.
    std::wstring lines;
    if (summary) {
        if (reportDone) {
            RelayTaskMessage(AELM_MSG_FILES_PROCESSED, {Decimal(done)});
            if (done == 0) {
                RelayTaskMessage(AQMW_MSG_NO_FILES_PROCESSED);
            }
        }
        int32_t failed = m_failedFiles - m_recoveredFailures;
        if (failed > 0) {
            RelayTaskMessage(AELM_MSG_FILES_FAILED, {Decimal(failed)});
        }
        if (unprocessed > 0) {
            RelayTaskMessage(AELM_MSG_FILES_NOT_PROCESSED, {Decimal(unprocessed)});
        }
        if (m_recoveredFailures > 0) {
            RelayTaskMessage(AQMW_MSG_FAILURES_RECOVERED, {Decimal(m_recoveredFailures)});
        }
        lines = L"Finished " + GetServiceName().std() + L" task: " + std::to_wstring(m_taskId) + L", status: " +
                (m_success ? L"successful" : L"failed") + L"\nTotal files to process = " +
                std::to_wstring(m_totalFiles) + L"\nFiles successfully processed = " + std::to_wstring(done) +
                L"\nFailed Files = " + std::to_wstring(failed) + L"\nRecovered Failures = " +
                std::to_wstring(m_recoveredFailures);
    }
    iAQMW_VERBOSE(L"Service for task: " << m_taskId << L" finished");
    // The manager prints the summary, after the task's progress it was
    // sent before this.
    PostToParent(MSGQ_ServiceFinished(id(), m_taskId, m_jobTicket, m_success, PlatformWideToUtf8(lines)));
}

// Returns at once in the usual case, where the last thread has already ended. Otherwise it blocks
// until each started thread has sent MSGQ_MediumFinished, so the clean-up after it does not run
// beside them.
void AQMW_ServiceThread::StopMediumThreads()
{
    if (m_thrdList.empty()) {
        return;
    }
    iAQMW_Log('W', kFile, __LINE__,
              L"Stopping " + std::to_wstring(m_thrdList.size()) + L" medium thread(s) of " + GetServiceName().std() +
                  L" task: " + std::to_wstring(m_taskId) + L" before the task finishes");
    // Makes FinishService count the task as failed, and keeps HandleFileError from starting
    // another abort while the mailbox is being emptied.
    m_isAbortRequested = true;
    // Advances by hand because entries are erased on the way: erase returns the next valid
    // position, and the other path increments.
    for (auto item = m_thrdList.begin(); item != m_thrdList.end();) {
        Entry& entry = item->second;
        if (!entry.thread->IsStarted()) {
            // It never ran: it holds no medium and sends nothing.
            item = m_thrdList.erase(item);
            continue;
        }
        AbortThread(item->first, entry);
        // Behind whatever it was asked before: it fails what it has not
        // done (the abort waits in its mailbox) and then finishes; a
        // thread that finished already does not again.
        entry.thread->RequestFinishMedium();
        ++item;
    }
    MTHR_MessageQueue mailbox = GetMailbox();
    std::unique_ptr<MTHR_MessageBase> message;
    // Reads the mailbox itself instead of going through the registered callbacks, since
    // OnMediumFinishedMessage would call FinishService again from within it. The list shrinks
    // through EndMediumThread, and the loop waits only when the mailbox is empty.
    while (!m_thrdList.empty()) {
        if (!mailbox.Get(message)) {
            mailbox.Wait(INFINITE);
            continue;
        }
        TakeFromStoppedThread(*message);
    }
}

// Does the part of the handlers' work that still matters during a stop. Archives are counted and
// ended threads removed, but OnArchiveProcessed and OnMediumFinished are left out, so a service
// gets no chance to start follow-up work there.
void AQMW_ServiceThread::TakeFromStoppedThread(MTHR_MessageBase& message)
{
    try {
        if (auto* finished = dynamic_cast<MSGQ_MediumFinished*>(&message)) {
            EndMediumThread(finished->GetSenderThreadId());
        } else if (auto* archive = dynamic_cast<MSGQ_ProcessArchive*>(&message)) {
            CountArchive(*archive);
        } else if (auto* waiting = dynamic_cast<MSGQ_WaitingForMedium*>(&message)) {
            // A mount it began before it saw the abort.
            const Entry* entry = Listed(waiting->GetSenderThreadId());
            // The state of the entry is already abortSent by now, so the message code is what
            // tells a pending mount from another kind of wait.
            if (entry != nullptr && waiting->GetData().GetCode() == AQMW_MSG_WAITING_FOR_MOUNT) {
                CancelMount(*entry);
            }
        } else if (auto* error = dynamic_cast<MSGQ_FileError*>(&message)) {
            HandleFileError(error);
        } else if (auto* progress = dynamic_cast<MSGQ_MediumProgressInfo*>(&message)) {
            OnMediumProgressInfo(progress);
        } else if (auto* report = dynamic_cast<MSGQ_MediumMessage*>(&message)) {
            RelayTaskMessage(report->GetData());
        } else if (auto* complete = dynamic_cast<MSGQ_CompleteMedium*>(&message)) {
            OnCompleteMedium(complete);
        }
        // Anything else (starts, mounts, progress bytes, confirmations, the
        // manager's aborts) changes nothing now.
    } catch (const COMN_Exception& failure) {
        // The threads' ends are still waited for.
        iAQMW_Log('E', kFile, __LINE__,
                  L"COMN_Exception while stopping the medium threads of task: " + std::to_wstring(m_taskId) +
                      L" -- " + iAQMW_Report(failure));
    }
}

// Runs one step of finishing and turns a COMN_Exception into a failed task, so that FinishService
// goes on to its summary and MSGQ_ServiceFinished. Other exception types pass through.
void AQMW_ServiceThread::CleanupStep(const wchar_t* step, const std::function<void()>& run)
{
    try {
        run();
    } catch (const COMN_Exception& failure) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"The " + std::wstring(step) + L" of " + GetServiceName().std() + L" task: " +
                      std::to_wstring(m_taskId) + L" failed, the task fails -- " + iAQMW_Report(failure));
        RelayTaskMessage(AELM_FailureMessage(failure.GetCode()));
        ClearSuccess();
    }
}

void AQMW_ServiceThread::ClearFirstUnhandledException()
{
    if (!m_resourcesAllocatedSent) {
        SendResourcesAllocated();
    }
    ClearSuccess();
    // A workflow server or the catalogue that could not be reached is
    // named; any other failure is unexpected.
    RelayTaskMessage(AELM_FailureMessage(GetUnhandledExceptionCode()));
    AQMW_ThreadBase::ClearFirstUnhandledException();
    FinishService();
}

void AQMW_ServiceThread::PostPercent(uint32_t percent)
{
    iAQMW_VERBOSE(L"Updating Task: " << m_taskId << L", " << percent << L"% complete");
    PostToParent(MSGQ_ServiceStatusUpdate(id(), m_taskId, GetServiceName(), static_cast<int32_t>(percent)));
}

// ---- medium threads -----------------------------------------------------------

bool AQMW_ServiceThread::OnMediumStarted(MSGQ_MediumStarted* message)
{
    DWORD threadId = message->GetSenderThreadId();
    Entry* listed = Listed(threadId);
    if (listed == nullptr) {
        DIAG_OnPreconditionFailure(L"m_thrdList.find(msg.sourceThreadId()) != m_thrdList.end()", nullptr, kFile,
                                   __LINE__);
        return true;
    }
    Entry& entry = *listed;
    // During an abort another state is expected: AbortMediumThreads marks listed threads abortSent
    // even if they have not reported their start yet.
    if (entry.state != createdNotStarted && !m_isAbortRequested) {
        DIAG_OnPreconditionFailure(L"m_thrdList[msg.sourceThreadId()].state == createdNotStarted || m_isAbortRequested",
                                   nullptr, kFile, __LINE__);
    }
    entry.state = started;
    iAQMW_VERBOSE(L"Number of active threads: " << m_thrdList.size());
    PrintLine(L"Thread: " + Decimal(threadId) + L" started");
    // The line that set the state to started has overwritten an earlier abortSent, so the abort is
    // sent here and the state set again, whether or not one went out before the start.
    if (m_isAbortRequested) {
        iAQMW_VERBOSE(L"Aborting thread: " << threadId);
        entry.thread->SendAbortRequest(m_abortMessage);
        entry.state = abortSent;
    }
    return true;
}

bool AQMW_ServiceThread::OnWaitingForMedium(MSGQ_WaitingForMedium* message)
{
    DWORD threadId = message->GetSenderThreadId();
    iAQMW_VERBOSE(L"Thread: " << threadId << L" is waiting to mount a medium");
    Entry* entry = Listed(threadId);
    // A wait reported by a thread that has been sent an abort is ignored. Taking it would replace
    // abortSent or abortConfirmed and upset the count in OnAbortConfirmation.
    if (entry == nullptr || (entry->state != started && !IsWaiting(*entry))) {
        return true;
    }
    XGEN_TaskMessageData data = message->GetData();
    entry->state = data.GetCode() == AQMW_MSG_WAITING_FOR_MOUNT ? waitingForMount : waiting;
    entry->pendingMessage = data;
    // A wait is shown when no thread can go on. With three threads, the first two waits are just
    // stored in pendingMessage, and the third leads to a single message for the task.
    if (!AllThreadsWaiting()) {
        return true;
    }
    // A stored message whose flag is 1 takes precedence over the one that just arrived; the first
    // such entry in list order is shown.
    for (const auto& item : m_thrdList) {
        if (item.second.pendingMessage.GetFlag() == 1) {
            RelayTaskMessage(item.second.pendingMessage);
            return true;
        }
    }
    RelayTaskMessage(data);
    return true;
}

bool AQMW_ServiceThread::OnMediumMounted(MSGQ_MediumMounted* message)
{
    DWORD threadId = message->GetSenderThreadId();
    iAQMW_VERBOSE(L"Thread: " << threadId << L" mounted medium");
    Entry* entry = Listed(threadId);
    if (entry == nullptr || !IsWaiting(*entry)) {
        return true;
    }
    // A disk medium back after a wait sends no code: nothing to show.
    if (AllThreadsWaiting() && message->GetData().GetCode() != 0) {
        RelayTaskMessage(message->GetData());
    }
    entry->state = started;
    return true;
}

void AQMW_ServiceThread::EndMediumThread(DWORD threadId)
{
    iAQMW_VERBOSE(L"Deleting thread: " << threadId);
    auto found = m_thrdList.find(threadId);
    // An id that is no longer listed is ignored, so a second call for the same thread does
    // nothing.
    if (found == m_thrdList.end()) {
        return;
    }
    // A handle of its own, so that the thread object can still be used independently of the list
    // entry. Stop comes before the entry is erased, so the list does not lose a thread that has
    // not been stopped.
    MediumThreadPtr thread = found->second.thread;
    RWWString name = thread->GetMediumName();
    if (name.isNull()) {
        iAQMW_Log('W', kFile, __LINE__,
                  L"On thread completion, an unexpected blank name was detected for medium -  Medium ID = " +
                      thread->GetMediumId().ToUuidWString());
    }
    iAQMW_VERBOSE(L"The name of the medium is: " << name.std());
    thread->Stop();
    m_thrdList.erase(found);
}

// Called after an archive has come back or a thread has ended. If A waits while B works, A's wait
// is held back; once B leaves the list all remaining threads wait, and A's stored message is shown
// now.
void AQMW_ServiceThread::ReshowWaitingStatus()
{
    if (AllThreadsWaiting()) {
        RelayTaskMessage(m_thrdList.begin()->second.pendingMessage);
    }
}

bool AQMW_ServiceThread::OnArchiveProcessedMessage(MSGQ_ProcessArchive* message)
{
    // The hook runs before the archive is counted, so an override sees the counters without this
    // archive.
    OnArchiveProcessed(message);
    CountArchive(*message);
    ReshowWaitingStatus();
    return true;
}

void AQMW_ServiceThread::CountArchive(const MSGQ_ProcessArchive& message)
{
    AELM_ArchiveBase::Ptr archive = message.GetArchive();
    if (archive.Get() == nullptr) {
        return;
    }
    int32_t confirmed = static_cast<int32_t>(archive->CountFilesInState3());
    // Files of a recovery pass were counted in the total and as failures before. Adding them again
    // would count them twice, so just the successes go into m_recoveredFailures, which
    // FinishService takes off the failures.
    if (message.IsRecoveryPass()) {
        m_recoveredFailures += confirmed;
        return;
    }
    // Files in state 3 count as processed and those in state 4 as failed; the rest raise the total
    // alone and so turn up as unprocessed. An archive of 10 files with 7 in state 3 and 2 in state
    // 4 leaves 1.
    m_processedFiles += confirmed;
    m_totalFiles += static_cast<int32_t>(archive->GetFileCount());
    m_failedFiles += static_cast<int32_t>(archive->CountFilesInState4());
}

bool AQMW_ServiceThread::OnMediumFinishedMessage(MSGQ_MediumFinished* message)
{
    // Its last message: the thread leaves the list before the service's
    // own work on it (a retry of what failed there), which may throw and
    // end the service; a service that stops its threads then waits for
    // none that finished already.
    EndMediumThread(message->GetSenderThreadId());
    OnMediumFinished(message);
    ReshowWaitingStatus();
    // Asked after OnMediumFinished, which may have added a new thread for a retry; that thread
    // then keeps the service running.
    bool keep = IsWorkPending();
    if (keep) {
        keep = ContinueAfterMediumFinished(message);
    }
    if (!keep) {
        FinishService();
    }
    return keep;
}

bool AQMW_ServiceThread::OnMediumMessage(MSGQ_MediumMessage* message)
{
    RelayTaskMessage(message->GetData());
    // A thread whose mount failed waits no more: its wait is not shown
    // again as its archives come back or as other threads wait.
    if (message->GetData().GetCode() == AQMW_MSG_MOUNT_FAILED) {
        Entry* entry = Listed(message->GetSenderThreadId());
        if (entry != nullptr && IsWaiting(*entry)) {
            // Back to started, as after a successful mount, so AllThreadsWaiting is false until
            // this thread reports a new wait.
            entry->state = started;
        }
    }
    if (message->IsAbortTask()) {
        AbortTask(AQMW_MSG_MEDIUM_ABORTS_TASK);
    }
    return true;
}

bool AQMW_ServiceThread::OnMediumProgressInfoMessage(MSGQ_MediumProgressInfo* message)
{
    OnMediumProgressInfo(message);
    return true;
}

bool AQMW_ServiceThread::OnMediumStatusUpdate(MSGQ_MediumStatusUpdate* message)
{
    // The bytes are added to those already counted, so each update has to carry the newly
    // processed amount and not a running total.
    AddProgress(message->GetBytes());
    return true;
}

bool AQMW_ServiceThread::OnFileError(MSGQ_FileError* message)
{
    HandleFileError(message);
    return true;
}

bool AQMW_ServiceThread::OnCompleteMedium(MSGQ_CompleteMedium* message)
{
    // TakeFromStoppedThread calls this as well, so a medium completed while the threads are being
    // stopped is still passed to the daemon. There a COMN_Exception is logged and the wait for the
    // threads goes on.
    ARCD_DaemonServer daemon;
    daemon.CompleteMedium(CORB_ObjectId(message->GetMediumId()));
    return true;
}
