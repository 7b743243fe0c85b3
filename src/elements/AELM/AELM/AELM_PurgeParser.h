#pragma once
// The job-ticket parser of a purge task. It needs no target pool. Of the
// jacket's registered files it keeps only those inside the jacket's root
// folder that can be reached on disk; registered folders inside the root
// bring in the files the catalogue records as archived inside them. A file
// outside the root is never offered: its online and archive status in the
// catalogue is brought up to date and it is dropped. Problems with single
// files are file errors under the ticket's limits.
#include "AELM/AELM_JobTicketParser.h"

class AELM_PurgeParser : public AELM_JobTicketParser {
public:
    AELM_PurgeParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList);
    ~AELM_PurgeParser() override;

    // The ticket's wish to have the job marked completed after a purge
    // without errors (false when the ticket does not say).
    bool GetMarkJobCompleteIfPurgeSucceeds() const;

protected:
    void CollectFiles() override;

private:
    // The archived contents of the registered folders inside the root.
    void ExpandIncludedDirectories(const class LFIL_FolderPrefix& inRoot);
    // False when the candidate is dropped; inRoot is the root's.
    bool Keep(const FilePtr& file, class AELM_FindFileInstance& finder, const std::wstring& root,
              const LFIL_FolderPrefix& inRoot, bool rootIsFolder);
};
