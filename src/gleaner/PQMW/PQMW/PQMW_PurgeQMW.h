#pragma once
// The purge program's application: it serves the task kind "Purge" for the
// coordinator. A purge deletes from disk the files of one job whose
// archived copies the catalogue confirms (same CRC-32 and modification
// time) on usable media in every requested pool; after a clean run over
// the whole jacket it disables the job's hot folders, empties the job
// folder and, once the folder is gone, sets the jacket offline (and
// completed when the ticket asks for it).
//
// The medium factories are opened read-only and without the process-wide
// medium-factory lock, so the program runs beside the archive program.
// Every task message goes out twice: as composed, and attached to the
// fixed system object.
#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "XGEN/XGEN_TaskMessageData.h"
#include "XQMW/XQMW_Application.h"

class AELM_FileExclusionFilter;
class LFIL_NameBeneath;
class PQMW_NewForks;

class PQMW_PurgeQMW : public XQMW_Application {
public:
    PQMW_PurgeQMW(int argc, char** argv);
    ~PQMW_PurgeQMW() override;

    // Events 0, 1, 2 and 6 set the terminated flag (the running task stops
    // before its next file, later tasks are refused); 5 goes to the
    // application base; others are not handled.
    BOOL OnConsoleControlEvent(DWORD event) override;

    void GetShortName(RWWString& name) override;
    void GetDefaultName(RWWString& name) override;
    void GetServiceNames(std::vector<RWWString>& names) override;
    bool ProcessTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket) override;
    // Connects the catalogue (COMN_Exception 1054046 when it cannot) and
    // opens the medium factories read-only.
    void InitAfterConnectToCoord(RWWString& bootFailure) override;
    int32_t CleanupBeforeCoordDisconnect() override;

    // Sends the message for the task twice (see above); send failures are
    // logged, never thrown.
    void SendTaskMessage(int32_t taskId, const RWWString& service, const XGEN_TaskMessageData& message);

    // Clears the folder (the job folder root or a folder below it) of what
    // may be deleted without an archived copy (excluded files the catalogue
    // does not know) and removes every folder that became empty, the folder
    // itself last; reports what stays. Every deletion finds its name from
    // root down without passing a symbolic link (LFIL_NameBeneath). A fork
    // file made or changed after the task began (forks) is never deleted:
    // it stays, with its folder, and each is reported by its path once a
    // task (1054694), whatever else the pass reports; so is one without its
    // file that changed after the last archive of that file (1054699, with
    // the file as archived). True when its last pass removed the folder
    // with all it held; a folder gone for another reason (moved away while
    // the pass ran, or before it began) is not one it removed.
    bool PurgeFolder(int32_t taskId, const RWWString& service, const std::wstring& root, const std::wstring& folder,
                     const AELM_FileExclusionFilter& filter, const std::unordered_set<std::wstring>& purgedPaths,
                     PQMW_NewForks& forks);
    // One pass of the folder purge: 0, 1054072 (a file this task deleted is
    // still listed), 145 (a file stays), 5 (a folder could not be removed
    // for lack of access), 1921 (the folder is or lies behind a symbolic
    // link) or the listing's Win32 error; messages collects one task
    // message per problem, forks the fork files that stay for their age
    // (also those saved after the walk listed their folders, found once
    // the folders were removed when one was not empty). A fork file of a
    // file that is there (a "._" companion, a Helios resource file in
    // ".rsrc" beside it, the file's name in any letter case) is no orphan:
    // it goes with its file (the companion as the deletion of excluded
    // litter examines it, any other as an orphan once its file went as
    // litter in the same pass) or stays with it.
    static uint32_t DeleteFolderContents(const std::wstring& root, const std::wstring& folder,
                                         const AELM_FileExclusionFilter& filter,
                                         const std::unordered_set<std::wstring>& purgedPaths, PQMW_NewForks& forks,
                                         std::vector<XGEN_TaskMessageData>& messages);

    bool IsTerminated() const { return m_terminated.load(); }

private:
    std::atomic<bool> m_terminated{false};
};

// Removes the folder, by the name found for it, after clearing its
// read-only and system bits (and hidden, except where the forks live in
// Helios resource-fork files): 0, or the Win32 error of the attribute change
// or of the removal.
uint32_t RemoveDirectoryForce(const LFIL_NameBeneath& name, uint32_t attributes);

// Takes the "raw:" and "mtf:" prefixes off the pool names and drops each
// name equal to the one before it.
void PQMW_NormalizePoolNames(std::vector<std::wstring>& names);

// "[" + the names joined by ", " + "]".
template <typename Range>
std::wstring PQMW_FormatList(const Range& names)
{
    std::wstring text = L"[";
    bool first = true;
    for (const auto& name : names) {
        if (!first) text += L", ";
        text += name;
        first = false;
    }
    return text + L"]";
}

// The program's entry: priority, backup privilege, run; the exit status.
int PQMW_Main(int argc, char** argv);
