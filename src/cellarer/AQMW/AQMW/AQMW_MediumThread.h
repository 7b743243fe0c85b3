#pragma once
// The base of the threads that do a task's work on one medium (archive,
// retrieve, verify). Its parent is the service thread that created it. The
// service lists it (AQMW_ServiceThread::AddMediumThread), starts it and
// sends it requests, which it handles one after the other:
//   RequestMountMedium     lock the medium (waiting while another thread
//                          holds it) and mount it, waiting for an operator
//                          or a library where the medium is offline,
//                          disabled or busy;
//   RequestProcessArchive  hand the archive to ProcessArchive (or fail its
//                          files when the medium is not mounted or the task
//                          is aborted) and give the message back;
//   RequestFinishMedium    unmount, have a full medium completed, unlock,
//                          and send MSGQ_MediumFinished (its last message);
//                          once: a thread finished already does nothing.
// It tells its service what it waits for and when the medium is ready,
// confirms an abort once, raises its own priority for the I/O and judges
// the drive's soft errors of each pass (ReportStatistics).
//
// A medium thread: derive, give the thread name to the constructor,
// implement IsWriteAccess, ProcessArchive and OnSaveSetProgress.
#include <cstdint>
#include <string>

#include "AELM/AELM_PhysicalArchives.h"
#include "AELM/AELM_SaveSetCallback.h"
#include "AMDM/AMDM_MediumLock.h"
#include "AMDM/AMDM_MediumPtr.h"
#include "AQMW/AQMW_ThreadBase.h"
#include "COMN/COMN_Guid.h"
#include "rwtools/RWWString.h"

class MSGQ_AbortRequest;
class MSGQ_MediumFinished;
class MSGQ_MountMedium;
class MSGQ_ProcessArchive;
class MSGQ_ThreadStarted;
class SEQM_StreamBuffer;

class AQMW_MediumThread : public AQMW_ThreadBase, public AELM_SaveSetCallback {
public:
    // The thread is created suspended: its id is known at once.
    AQMW_MediumThread(const MTHR_MessageQueue& parentMailbox, const RWWString& name, const AMDM_MediumPtr& medium);
    ~AQMW_MediumThread() override;

    // Requests of the service (posted into this thread's mailbox).
    void RequestMountMedium();
    void RequestProcessArchive(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive, bool recoveryPass,
                               bool continueOnError);
    void RequestFinishMedium();

    AMDM_MediumPtr GetMedium() const { return m_medium; }
    RWWString GetMediumName() const { return m_mediumName; }
    COMN_Guid GetMediumId() const { return m_mediumId; }
    bool IsAbortConfirmed() const { return m_abortConfirmed; }

    // The pass's I/O statistics against the soft-error thresholds: 0 within
    // the warning threshold, 1 above it, 2 above the error threshold; the
    // pass is recorded in the catalogue in every case.
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override;

    // The bytes of a file done, for the service's percent complete: posted
    // (MSGQ_MediumStatusUpdate) once kStatusFiles files are gathered or
    // kStatusMilliseconds passed since the last post, and whatever is
    // gathered before any other message to the service and at the end of
    // each archive, so the service's count is exact whenever it hears more.
    void PostStatusUpdate(uint64_t bytes);
    void FlushStatusUpdate();
    void SendToParent(const MTHR_MessageBase& message) override;
    static constexpr unsigned kStatusFiles = 256;
    static constexpr uint64_t kStatusMilliseconds = 250;

    // "MediumThreadIOPriorityBoost", clipped to the levels -2 to 2 (idle
    // -15 and time critical 15 are kept).
    static int GetPriorityBoost();
    // A configured level as GetPriorityBoost uses it (with its warnings).
    static int ClipPriorityLevel(int level);

protected:
    // Whether the medium is mounted for writing.
    virtual bool IsWriteAccess() = 0;
    // The mount's priority: 4 here.
    virtual uint32_t GetMountPriority();
    // Processes one archive on the locked and mounted medium; the result is
    // not used here.
    virtual bool ProcessArchive(AMDM_MediumAutoLock& lock, const AMDM_MediumPtr& medium,
                                const AELM_ArchiveBase::Ptr& archive, bool continueOnError) = 0;

    // Locks the medium, in slices of "RetryTimeout" while another thread
    // holds it; COMN_Exception 1054023 when the task is aborted, 1054062
    // when the lock fails.
    AMDM_MediumAutoLock LockMedium();
    // Mounts the locked medium, waiting and retrying as the failure asks;
    // COMN_Exception 1054023 when the task is aborted, 1054061 when the
    // mount fails.
    void MountMedium(AMDM_MediumAutoLock& lock, bool forWriting, std::wstring& driveName);
    // Once: MSGQ_AbortConfirmation to the service.
    void SendAbortConfirmation();
    // When a failure of this code says a workflow server or the catalogue
    // could not be reached: the message that names it, to the service for
    // the task (AELM_FailureMessage); nothing for any other code.
    void SendOutage(int32_t code);
    // The stream buffer of the mount (null when not mounted).
    SEQM_StreamBuffer* GetStreamBuffer() const { return m_streamBuffer; }
    AMDM_MediumAutoLock& GetMediumLock() { return m_mediumLock; }

    // Names what the exception could not reach (SendOutage), hands the
    // archive at hand and those still queued back with their pending files
    // failed, runs the finishing steps, so that the service still gets the
    // thread's MSGQ_MediumFinished, then the base clean-up.
    void ClearFirstUnhandledException() override;

private:
    bool OnAbortRequest(MSGQ_AbortRequest* message);
    bool OnMediumFinished(MSGQ_MediumFinished* message);
    bool OnMountMedium(MSGQ_MountMedium* message);
    bool OnProcessArchive(MSGQ_ProcessArchive* message);
    bool OnThreadStarted(MSGQ_ThreadStarted* message);

    void FinishMedium();
    // Posts an archive back to the service, its pending files failed as
    // not processed.
    void ReturnUnfinished(MSGQ_ProcessArchive& message);
    // Records the pass in the catalogue; a failure there is only logged.
    void RecordStatistics(const SEQM_IOStatistics& statistics, double megabytes, double rate);
    bool HoldsLock() const;

    bool m_abortConfirmed = false;
    // MSGQ_MediumFinished has been sent.
    bool m_finished = false;
    AMDM_MediumPtr m_medium;
    AMDM_MediumAutoLock m_mediumLock;
    RWWString m_mediumName;
    COMN_Guid m_mediumId;
    SEQM_StreamBuffer* m_streamBuffer = nullptr;
    uint64_t m_statusBytes = 0;
    unsigned m_statusFiles = 0;
    uint64_t m_statusPosted = 0;  // steady clock milliseconds of the last post
};
