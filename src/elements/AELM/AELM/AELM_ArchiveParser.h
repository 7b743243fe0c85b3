#pragma once
// The job-ticket parser of an archive task. Besides the base's checks the
// ticket must name a target media pool and a job-lock option. The parser
// owns every registered folder of the ticket (and the jacket's root folder
// when the ticket selects the whole jacket), adds their unregistered
// files, and checks every stored file once: a reachable file gets its
// backup-stream size and current size computed (so that space can be
// reserved; the walks run ahead on threads of their own while files come
// in, and the check takes their answers in the store's order); an
// unreachable one, or one whose check fails, is reported as a task
// message and taken out of the store, and so is a file on a share of fork
// files whose restore was cut short (FLSY_UnfinishedRestores: what the
// restore left beside it is still there), never archived as a file. A job
// folder whose share cannot be reached ends the parse before any of that.
#include "AELM/AELM_JobTicketParser.h"

class FLSY_UnfinishedRestores;

class AELM_ArchiveParser : public AELM_JobTicketParser {
public:
    AELM_ArchiveParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList);
    ~AELM_ArchiveParser() override;

    bool HasLockJob() const;
    bool GetLockJob() const;
    // KVR_LockJob is there and true.
    bool IsLockJob() const { return HasLockJob() && GetLockJob(); }
    // KVR_VerifyArchive (true when the ticket does not say).
    bool GetVerifyArchive() const;

    bool Validate() override;

protected:
    void CollectFiles() override;
    bool WalksSizesAhead() const override;

private:
    // Ends the parse when the job folder's share cannot be reached (its
    // look answers an error that says nothing of the folder itself:
    // AELM_ArchiveFileInstance::SaysNothingOfTheFile): queues 1054687
    // naming the folder and why, and throws COMN_Win32Exception with that
    // error. Archived without it, the job's files would pass for files not
    // online. A job folder missing from a share that answers is no fault
    // here: its files are not online, as after a purge.
    void CheckJobFolder();
    // Checks one file; one that cannot be archived is reported and removed.
    void CheckFile(const FilePtr& file, const std::wstring& jacketRoot, FLSY_UnfinishedRestores& unfinished);
    // A file a restore of which was cut short (what it left beside it
    // named): a file error; true when it is one, and it is not archived.
    bool ReportUnfinishedRestore(const FilePtr& file, FLSY_UnfinishedRestores& unfinished);
    // False when the file is not there; error receives the look's error.
    bool ComputeSizes(const FilePtr& file, const std::wstring& jacketRoot, uint32_t& error);
    void ReportUnreachable(const FilePtr& file, uint32_t error);
    // A file whose look failed with the error: missing (2 or 3), it is not
    // online (1054519, a warning); out of reach otherwise, a file error
    // (1054504 with the system text).
    void ReportNotThere(const std::wstring& path, uint32_t error);
};
