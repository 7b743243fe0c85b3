#pragma once
// The base of the service threads, one per task taken from the coordinator
// (archive, retrieve, verify, logical copy). Its parent is the task
// manager. On MSGQ_ThreadStarted it announces the task (MSGQ_ServiceStarted,
// the service-started message), runs the derived service's RunService and
// sends MSGQ_ServiceResourcesAllocated, so that the main loop takes the
// next task. It lists the medium threads the service created (one state
// each), relays their numbered messages to the manager as
// MSGQ_SendTaskMessage, shows the task's waiting status, applies the task's
// file-error and file-warning budgets, counts the files of the archives the
// medium threads give back, turns processed bytes into a percent complete,
// spreads an abort over the medium threads and finishes the task with a
// summary and MSGQ_ServiceFinished. Everything runs on the service thread.
//
// A service: derive, give the thread name to the constructor, implement
// GetServiceName and RunService (create each AQMW_MediumThread with
// GetMailbox() as its parent, AddMediumThread, Start, then send it its
// requests) and override the hooks below where the service needs to.
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "AELM/AELM_BlackList.h"
#include "AQMW/AQMW_ThreadBase.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "rwtools/RWWString.h"

class AELM_JobTicketParser;
class AQMW_MediumThread;
class MSGQ_AbortConfirmation;
class MSGQ_AbortRequest;
class MSGQ_CompleteMedium;
class MSGQ_FileError;
class MSGQ_MediumFinished;
class MSGQ_MediumMessage;
class MSGQ_MediumMounted;
class MSGQ_MediumProgressInfo;
class MSGQ_MediumStarted;
class MSGQ_MediumStatusUpdate;
class MSGQ_ProcessArchive;
class MSGQ_ThreadStarted;
class MSGQ_WaitingForMedium;
class XTRM_JobTicket;

class AQMW_ServiceThread : public AQMW_ThreadBase {
public:
    typedef COMN_ReferenceCountPointer<AQMW_MediumThread> MediumThreadPtr;

    // States of a listed medium thread.
    enum MediumThreadState {
        createdNotStarted = 1,
        started = 2,
        waiting = 3,  // to lock its medium, or for an offline or disabled medium
        waitingForMount = 4,
        abortSent = 5,
        abortConfirmed = 6,
    };

    // The ticket is not owned: it goes to the manager with
    // MSGQ_ServiceFinished. The media-pool thread's mailbox is not used.
    AQMW_ServiceThread(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue& mediaPoolMailbox,
                       const RWWString& name, int32_t taskId, XTRM_JobTicket* jobTicket);
    ~AQMW_ServiceThread() override;

    // "Archive", "Retrieve", "MediumVerify" or "MediumLogicalCopy".
    virtual RWWString GetServiceName() const = 0;

    // True once an abort was acted on or seen waiting (it stays true).
    bool IsAbortPending() override;

    int32_t GetTaskId() const { return m_taskId; }
    XTRM_JobTicket* GetJobTicket() const { return m_jobTicket; }
    bool IsSuccess() const { return m_success; }
    AELM_BlackList::Ptr GetBlackList() const { return m_blackList; }

    // "InitialPercentComplete" of section "Archiver" (default 5).
    static uint32_t GetInitialPercentComplete();

protected:
    // The service's work step: read the ticket, create, list and start the
    // medium threads and send them their requests. True when the service
    // keeps running (work continues on medium threads or timers).
    virtual bool RunService() = 0;
    // True while medium threads are listed.
    virtual bool IsWorkPending();
    // Before the summary; false suppresses the summary messages. A
    // COMN_Exception it throws fails the task (CleanupStep) and the summary
    // follows.
    virtual bool CleanupService(int32_t processedFiles, int32_t failedFiles, int32_t unprocessedFiles,
                                int32_t recoveredFailures);
    // Relays the file's message within the task's budgets and aborts the
    // task when the ticket asks to at the first error (or warning).
    virtual void HandleFileError(MSGQ_FileError* message);
    // Relays the progress message.
    virtual void OnMediumProgressInfo(MSGQ_MediumProgressInfo* message);
    // First step when a medium thread gives an archive back; nothing here.
    virtual void OnArchiveProcessed(MSGQ_ProcessArchive* message);
    // First step when a medium thread has ended (no longer listed); nothing
    // here.
    virtual void OnMediumFinished(MSGQ_MediumFinished* message);
    // While work is pending after a medium thread ended: false finishes the
    // service. True here.
    virtual bool ContinueAfterMediumFinished(MSGQ_MediumFinished* message);

    // Runs the parser, relays its messages and takes the ticket's file
    // limits; false (success cleared) when parsing failed.
    bool ParseJobTicket(AELM_JobTicketParser& parser);
    // The ticket's file-error and file-warning budgets and whether the
    // first file error (or warning) aborts the task; ParseJobTicket takes
    // them once the parse succeeded.
    void TakeFileLimits(const AELM_JobTicketParser& parser);
    // Before the first AddProgress; 0 counts as 1 (with a warning).
    void SetTotalBytes(uint64_t bytes);
    // Adds processed bytes (never past the total) and posts a higher percent.
    void AddProgress(uint64_t bytes);
    // Lists a created, not yet started medium thread (state 1).
    void AddMediumThread(const MediumThreadPtr& thread);
    // Files of the task that failed before any medium thread had them (an
    // archive parse's file errors): the summary counts them among the
    // files to process and the failed ones.
    void AddFilesFailedBeforeMedia(int32_t files);
    void ClearSuccess() { m_success = false; }
    // Aborts the task: marks it aborted, cancels pending mounts, sends each
    // medium thread an abort request and relays the reason. With no medium
    // thread listed it finishes the service and answers false.
    bool AbortMediumThreads(MSGQ_AbortRequest* request);
    // The summary messages and lines, then MSGQ_ServiceFinished; an aborted
    // task finishes failed. Medium threads still listed are stopped first
    // (StopMediumThreads), so the task finishes with its media given back.
    void FinishService();
    int32_t CountThreadsInState(int32_t state) const;
    // Medium threads are listed and every one waits (state 3 or 4).
    bool AllThreadsWaiting() const;

    // Runs a step of the clean-up at the end of a task (`step` names it in
    // the log). A COMN_Exception it throws, a workflow server that cannot
    // be reached among them, is logged, relayed (the code that names the
    // server, else 1054522) and fails the task; it never leaves the thread,
    // so the task still finishes.
    void CleanupStep(const wchar_t* step, const std::function<void()>& run);

    // Sends a numbered message of the task to the manager, through
    // SendToParent, as MSGQ_SendTaskMessage.
    void RelayTaskMessage(const XGEN_TaskMessageData& data);
    // The same for a code with text parameters.
    void RelayTaskMessage(int32_t code, const std::vector<RWWString>& parameters = {});
    // The pool had no medium to take an archive or a copy: 1054524, or
    // 1054688 naming its share when that cannot be reached (a disk pool
    // whose share is down is not full).
    void ReportNoWritableMedium(int32_t mediumClass, const std::wstring& pool);

    int32_t GetTotalFiles() const { return m_totalFiles; }
    int32_t GetProcessedFiles() const { return m_processedFiles; }
    int32_t GetFailedFiles() const { return m_failedFiles; }
    int32_t GetRecoveredFailures() const { return m_recoveredFailures; }
    uint64_t GetTotalBytes() const { return m_totalBytes; }
    uint64_t GetProcessedBytes() const { return m_processedBytes; }

    // Tells the manager (resources allocated when not yet sent, a failed
    // task, the message that names the workflow server or the catalogue
    // that could not be reached, else 1054522) and finishes the service as
    // failed.
    void ClearFirstUnhandledException() override;

private:
    struct Entry {
        int32_t state = createdNotStarted;
        XGEN_TaskMessageData pendingMessage;
        MediumThreadPtr thread;
    };

    bool OnAbortConfirmation(MSGQ_AbortConfirmation* message);
    bool OnCompleteMedium(MSGQ_CompleteMedium* message);
    bool OnFileError(MSGQ_FileError* message);
    bool OnMediumFinishedMessage(MSGQ_MediumFinished* message);
    bool OnMediumMounted(MSGQ_MediumMounted* message);
    bool OnMediumStarted(MSGQ_MediumStarted* message);
    bool OnMediumStatusUpdate(MSGQ_MediumStatusUpdate* message);
    bool OnMediumMessage(MSGQ_MediumMessage* message);
    bool OnMediumProgressInfoMessage(MSGQ_MediumProgressInfo* message);
    bool OnArchiveProcessedMessage(MSGQ_ProcessArchive* message);
    bool OnThreadStarted(MSGQ_ThreadStarted* message);
    bool OnWaitingForMedium(MSGQ_WaitingForMedium* message);

    // The entry of a listed medium thread, or null.
    Entry* Listed(DWORD threadId);
    // A listed thread that has sent its MSGQ_MediumFinished: stopped (its
    // loop ends) and no longer listed.
    void EndMediumThread(DWORD threadId);
    // An archive a medium thread gave back, in the task's file counts.
    void CountArchive(const MSGQ_ProcessArchive& message);
    // Cancels the library's pending mount of the listed thread's medium
    // and sends it the task's abort, once.
    void AbortThread(DWORD threadId, Entry& entry);
    // Cancels the library's pending mount of the thread's medium.
    static void CancelMount(const Entry& entry);
    // Medium threads still listed as the task finishes (an exception ended
    // the service's loop, or the service finished before its threads):
    // each is aborted, asked to finish its medium and waited for, so that
    // it unmounts and unlocks the medium (only the thread that locked it
    // can) before the manager hears of the end and the next task on the
    // medium runs. What they send meanwhile is taken as the task's
    // (TakeFromStoppedThread); nothing new is started. The task fails.
    void StopMediumThreads();
    void TakeFromStoppedThread(MTHR_MessageBase& message);
    static bool IsWaiting(const Entry& entry);
    // Aborts with a request of the service's own making (not posted).
    void AbortTask(int32_t code);
    // When all remaining threads wait, shows the first pending message again.
    void ReshowWaitingStatus();
    void SendResourcesAllocated();
    void PostPercent(uint32_t percent);

    bool m_success = true;
    int32_t m_taskId;
    XTRM_JobTicket* m_jobTicket;
    uint64_t m_totalBytes = 0;
    uint64_t m_processedBytes = 0;
    std::map<DWORD, Entry> m_thrdList;
    bool m_isAbortRequested = false;
    XGEN_TaskMessageData m_abortMessage;
    int32_t m_totalFiles = 0;
    int32_t m_processedFiles = 0;
    int32_t m_failedFiles = 0;
    int32_t m_recoveredFailures = 0;
    int32_t m_fileErrorBudget = 20;
    int32_t m_fileWarningBudget = 20;
    bool m_abortOnFileError = false;
    bool m_abortOnFileWarning = false;
    bool m_resourcesAllocatedSent = false;
    AELM_BlackList::Ptr m_blackList;
};
