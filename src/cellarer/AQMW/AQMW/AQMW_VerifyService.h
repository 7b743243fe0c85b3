#pragma once
// The service thread of a "MediumVerify" task: it checks that the medium
// the ticket names can still be read. Every physical archive the catalogue
// records on the medium with files becomes one archive to verify, filled
// with its catalogued files; with no archive recorded, the whole of a tape
// is scanned for readable data (it counts as 20,000,000,000 bytes for the
// percent), and a disk medium, which has no block stream, is reported as
// holding nothing to verify. One AQMW_MediumVerify does the work; its messages are the
// task's results, so the base's file summary is not sent. A verify that
// finds damage ends failed.
//
// The archives are read from the catalogue in their order as the thread
// goes: one being verified and one waiting behind it, the next read when
// one comes back. So the files held stay within a few archives whatever
// the medium holds, and the thread never waits for the rows.
#include "AELM/AELM_MediumInfo.h"
#include "AMDM/AMDM_MediumPtr.h"
#include "AQMW/AQMW_MediumVerify.h"
#include "AQMW/AQMW_ServiceThread.h"

class AQMW_VerifyService : public AQMW_ServiceThread {
public:
    AQMW_VerifyService(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue& mediaPoolMailbox,
                       int32_t taskId, XTRM_JobTicket* jobTicket);
    ~AQMW_VerifyService() override;

    // Exactly "MediumVerify" (letter case counts).
    static bool IsServiceName(const RWWString& name);
    RWWString GetServiceName() const override;

protected:
    // False, with the task failed, when the ticket names no usable medium;
    // false when nothing is there to verify (the service then finishes).
    bool RunService() override;
    // Fails the task when a file did not verify or was not read; reports
    // the archives without catalogued files; answers false: no file
    // summary for a verify.
    bool CleanupService(int32_t processedFiles, int32_t failedFiles, int32_t unprocessedFiles,
                        int32_t recoveredFailures) override;
    // A report of damage (a save set with errors, an unreadable region or
    // archive, a scan that could not start) fails the task.
    void SendToParent(const MTHR_MessageBase& message) override;
    // Hands the thread the next archive with files, or its finish request
    // after the last.
    void OnArchiveProcessed(MSGQ_ProcessArchive* message) override;

private:
    // Archives handed to the thread and not yet back, at most.
    static constexpr int kArchivesAhead = 2;

    bool RunSteps();
    // Hands archives over until kArchivesAhead are out or none is left. A
    // failure to read one fails the task and finishes the thread behind
    // what it holds.
    void FeedThread();
    // Reads the next archive with catalogued files (counting those without)
    // and hands it to the thread, creating and starting the thread for the
    // first; after the last archive, the thread's finish request. False,
    // with the task failed, when the thread could not be made.
    bool PostNextArchive();
    // The thread's finish request, once (none when there is no thread).
    void RequestFinish();
    // The ticket's medium, announced with its archives (1054598); empty
    // (after 1054522) when the medium is not known.
    AMDM_MediumPtr FetchMedium(int32_t mediumClass, ARCH_MediumKind kind);
    // The medium's verify thread, started and listed.
    MediumThreadPtr CreateMediumThread(const AMDM_MediumPtr& medium);
    // A medium without catalogued archives: a tape is scanned block by
    // block. A disk medium keeps each archive as a folder or .bkf file of
    // its own, read back only from its catalogue record, and no block
    // stream to scan: with none recorded it holds nothing to verify, which
    // 1054667 says. False when nothing runs (the service then finishes).
    bool ScanMedium();

    int32_t m_emptyArchives = 0;
    AQMW_MediumVerify::VerifyInfoPtr m_info;
    AELM_VerifyInfo::Archives::const_iterator m_nextArchive;
    MediumThreadPtr m_thread;
    AMDM_MediumPtr m_medium;
    int m_archivesOut = 0;
    bool m_finishRequested = false;
};
