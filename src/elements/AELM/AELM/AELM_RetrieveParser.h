#pragma once
// The job-ticket parser of a retrieve task. Besides the base's checks the
// ticket must carry the overwrite option. The parser owns the ticket's
// registered folders and adds every file the catalogue records as
// archived inside them; then it keeps only the files to bring back: each
// needs a usable archived copy (the copy finder writes the chosen
// physical archive, location and size into it), and an online version is
// replaced only when overwriting is allowed and it differs from the latest
// archived version. Every file dropped gets a log line and, where the
// operator should know, a task message. On a Helios share a resource file
// that an archive holds as a file of its own (older releases archived the
// ".rsrc" folders as folders of the job) is not brought back beside its
// file: the file's own stream brings that fork back, once.
#include "AELM/AELM_JobTicketParser.h"

class AELM_FindFileInstance;

class AELM_RetrieveParser : public AELM_JobTicketParser {
public:
    AELM_RetrieveParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList);
    ~AELM_RetrieveParser() override;

    bool Validate() override;

protected:
    void CollectFiles() override;

private:
    // False when the file is dropped (its messages are reported).
    bool Keep(const FilePtr& file, AELM_FindFileInstance& finder, const std::vector<std::wstring>& pools,
              bool overwrite);
    bool KeepOnline(const FilePtr& file, AELM_FindFileInstance& finder, bool overwrite);
    // Drops the Helios resource files whose files are brought back too.
    void LeaveOutResourceFilesOfRetrievedFiles();
    // The catalogue name of the chosen copy's medium; its id when the
    // catalogue has no record of it.
    std::wstring MediumName(AELM_FindFileInstance& finder);
};
