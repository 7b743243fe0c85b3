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
// message and taken out of the store.
#include "AELM/AELM_JobTicketParser.h"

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
    // Checks one file; one that cannot be archived is reported and removed.
    void CheckFile(const FilePtr& file, const std::wstring& jacketRoot);
    // False when the file is not there.
    bool ComputeSizes(const FilePtr& file, const std::wstring& jacketRoot);
    void ReportUnreachable(const FilePtr& file);
};
