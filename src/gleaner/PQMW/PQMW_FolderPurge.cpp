#include <optional>
#include <utility>

#include "AELM/AELM_FileExclusionFilter.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_ErrorCode.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_MessageText.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FindFileRecursive.h"
#include "LFIL/LFIL_NameAt.h"
#include "LFIL/LFIL_NotFound.h"
#include "PFIL/PFIL_FileLocation.h"
#include "PQMW/PQMW_NewForks.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "private/iPQMW_Log.h"
#include "private/iPQMW_TaskMessage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

constexpr const wchar_t* kBackupPrivilege = L"SeBackupPrivilege";
constexpr int kPendingDeleteCalls = 6;
constexpr DWORD kPendingDeletePause = 200;

bool IsLink(DWORD attributes)
{
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the catalogue knows the file (its virtual-server path).
bool IsRegistered(const std::wstring& catalogPath)
{
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(RWWString(catalogPath), location);
    return !DBPS_GetRegisteredFileId(DBIF_DatabaseFactory::GetDatabase(), location).IsNull();
}

std::wstring VirtualServer(const std::wstring& path)
{
    RWWString translated;
    return FLSY_GetVirtualServerPath(RWWString(path), translated) ? translated.std() : path;
}

// Whether the file lies below the folder in an entry a deletion moved aside
// (or is one): what a killed deletion left there is put back or reported
// by the next purge of the job, never deleted as litter. Only the names of
// a deletion's forms: a user's ".~velmo-delete-notes.txt" is a file of the
// job as any other.
bool IsSetAside(const std::wstring& folder, const std::wstring& path)
{
    const size_t below = folder.find_last_not_of(L'\\') + 1;
    for (size_t at = path.find(L'\\', below); at != std::wstring::npos;) {
        const size_t next = path.find(L'\\', at + 1);
        const size_t end = next == std::wstring::npos ? path.size() : next;
        if (PlatformIsSetAsideName(path.c_str() + at + 1, end - at - 1)) {
            return true;
        }
        at = next;
    }
    return false;
}

// Whether the file has the name of what a restore that did not finish left
// (its file, its fork file, the online file's former fork file, beside the
// file or in its ".rsrc" folder): such a fork file may be a user's only
// copy of a fork, which a retrieve cut short inside its commit moved
// there. It is never litter: it stays, and so does its folder.
bool IsLeftByARestore(const std::wstring& path)
{
    return !FLSY_RestoreHashOf(std::wstring_view(path).substr(path.rfind(L'\\') + 1)).empty();
}

bool WasPurged(const std::unordered_set<std::wstring>& purgedPaths, const std::wstring& path)
{
    return purgedPaths.count(path) != 0;
}

// What became of an excluded file the catalogue does not know.
enum class Litter {
    kGone,
    // It stays: its attributes changed since the listing and it is no
    // longer excluded, or it is a fork file made or changed after the task
    // began (noted in the task's new forks).
    kStays,
    // A "._" companion whose file is there: it goes with its file (whose
    // deletion takes it) or stays with it, never as an orphan.
    kWithItsFile,
    // A fork file whose file is there that the file's deletion does not
    // take: a Helios resource file, a companion named in another letter
    // case. It stays while its file stays; looked at again once the walk
    // is done, it goes as an orphan when its file went as litter meanwhile.
    kAfterItsFile,
    kFailed,
};

// Whether the name is a file (anything but a folder) in the folder, in any
// letter case, as the readers find a file's fork file; exact: as written.
// A name that cannot be told (several names differ from it only in case,
// the look fails) counts as a file.
bool IsFileIn(HANDLE folder, const std::wstring& name, bool& exact)
{
    wchar_t found[MAX_PATH];
    DWORD kind = 0;
    exact = false;
    if (PlatformFindNameAt(folder, name.c_str(), found, MAX_PATH, &kind)) {
        exact = name == found;
        return kind != FILE_ATTRIBUTE_DIRECTORY;
    }
    return !LFIL_IsNotFound(GetLastError());
}

// Whether a fork file's file is there (IsFileIn), by the fork file's name:
// NAME for "._NAME" in NAME's folder, and for NAME directly in a ".rsrc"
// folder (any letter case) the file NAME in the folder that holds ".rsrc".
// That folder is the one the walk listed the fork file in (or the one
// above it), held open; without the walk it is reached from the job
// folder without passing a link. takenWithIt: the fork file is the "._"
// companion the file's deletion takes (named exactly after it).
bool HasItsFile(const std::wstring& root, const std::wstring& path, const LFIL_FindFileRecursive* walk,
                bool& takenWithIt)
{
    takenWithIt = false;
    std::wstring filePath;
    bool companion = false;
    if (!PQMW_NewForks::FileOfForkFile(path, filePath, companion)) return false;
    const std::wstring file = filePath.substr(filePath.rfind(L'\\') + 1);
    HANDLE folder = walk != nullptr ? walk->HeldFolder(companion ? 0 : 1) : nullptr;
    std::optional<LFIL_NameBeneath> reached;
    if (folder == nullptr) {
        reached.emplace(filePath.c_str());
        if (!reached->Open(root.c_str())) return !LFIL_IsNotFound(GetLastError());
        folder = reached->Folder();
    }
    bool exact = false;
    if (!IsFileIn(folder, file, exact)) return false;
    takenWithIt = companion && exact;
    return true;
}

// The file's "._" companion, as the deletion of the file is to take it
// (LFIL_CheckedFile): examined, or missing, or passed over when it is a
// folder (no companion). False when it is a fork file made or changed after
// the task began: then it stays, noted, and so does its file.
bool TakeCompanion(const LFIL_NameBeneath& name, PQMW_NewForks& forks, LFIL_CheckedFile& checked)
{
    const LFIL_NameAt companion =
        LFIL_NameAt{name.Folder(), name.Name().std(), name.Path().std()}.Sibling(L"._" + name.Name().std());
    PlatformExaminedFile examined;
    if (!LFIL_ExamineAt(companion, examined)) {
        // None (or none that can be looked at): one there at the deletion
        // keeps the file.
        checked.companion = LFIL_CheckedFile::kNoCompanion;
        return true;
    }
    if ((examined.information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        checked.companion = LFIL_CheckedFile::kCompanionNotRead;
        return true;
    }
    if (forks.IsNew(examined)) {
        forks.NoteStaying(companion.path);
        return false;
    }
    checked.companion = LFIL_CheckedFile::kCompanionRead;
    checked.companionFile = examined;
    return true;
}

// Deletes a file below the job folder that the filter excludes, through its
// name found from there, never through a symbolic link, and only the very
// file examined there (a fork file also only with the change time it had
// there), with its "._" companion as examined: what is put in the place of
// either meanwhile stays, and so does a fork file made or changed after the
// task began, with its file. A fork file whose file is there stays
// (HasItsFile: walk is the walk that listed it, if any). error: the Win32
// error of kFailed.
Litter DeleteExcluded(const std::wstring& root, const std::wstring& path, const std::wstring& catalogPath,
                      const AELM_FileExclusionFilter& filter, const LFIL_FindFileRecursive* walk, PQMW_NewForks& forks,
                      DWORD& error)
{
    // A fork file whose file is there stays or goes with it, whatever it is
    // now: no need to open it.
    const bool fork = PQMW_NewForks::IsForkFile(path);
    bool takenWithIt = false;
    if (fork && HasItsFile(root, path, walk, takenWithIt)) {
        return takenWithIt ? Litter::kWithItsFile : Litter::kAfterItsFile;
    }
    LFIL_NameBeneath name(path.c_str());
    LFIL_CheckedFile checked;
    if (!name.Open(root.c_str()) || !name.Examine(checked.file)) {
        error = GetLastError();
        return LFIL_IsNotFound(error) ? Litter::kGone : Litter::kFailed;
    }
    if (!filter.IsExcluded(catalogPath, checked.file.information.dwFileAttributes)) {
        return Litter::kStays;
    }
    if (fork && forks.IsNew(checked.file)) {
        forks.NoteStaying(path);
        return Litter::kStays;
    }
    std::wstring archived;
    if (fork && forks.ChangedSinceArchived(catalogPath, checked.file, archived)) {
        // Its file's archive does not hold it: it is no litter either.
        forks.NoteUnarchived(path, archived);
        return Litter::kStays;
    }
    if (!fork) {
        checked.file.changeTime = 0;  // litter: its identity, size and last-write time decide
    }
    if (!TakeCompanion(name, forks, checked)) {
        return Litter::kStays;
    }
    if (ForceDeleteCheckedFile(LFIL_NameAt{name.Folder(), name.Name().std(), path}, checked, 5, 100)) {
        return Litter::kGone;
    }
    error = GetLastError();
    if (LFIL_IsNotFound(error)) {
        return Litter::kGone;
    }
    if (fork && error == ERROR_FILE_INVALID) {
        // Changed since the look: made or changed after the task began.
        forks.NoteStaying(path);
        return Litter::kStays;
    }
    return Litter::kFailed;
}

// What the name of the file at path holds now (a link itself): looked at
// in the folder the walk that listed it holds open, or, without the walk,
// reached from the job folder without passing a link.
bool ExamineListed(const std::wstring& root, const std::wstring& path, const LFIL_FindFileRecursive* walk,
                   PlatformExaminedFile& examined)
{
    const HANDLE folder = walk != nullptr ? walk->HeldFolder(0) : nullptr;
    if (folder != nullptr) {
        return LFIL_ExamineAt(LFIL_NameAt{folder, path.substr(path.rfind(L'\\') + 1), path}, examined);
    }
    LFIL_NameBeneath name(path.c_str());
    return name.Open(root.c_str()) && name.Examine(examined);
}

// Notes a fork file that stays in any case (not excluded, the catalogue
// does not know it, or met once the walk was over) when it was made or
// changed after the task began or, without its file, after the last archive
// of its file (walk: the walk that listed it, if any).
void NoteStayingFork(const std::wstring& root, const std::wstring& path, const std::wstring& catalogPath,
                     const LFIL_FindFileRecursive* walk, PQMW_NewForks& forks)
{
    PlatformExaminedFile examined;
    if (!ExamineListed(root, path, walk, examined)) return;
    if (forks.IsNew(examined)) {
        forks.NoteStaying(path);
        return;
    }
    // The catalogue's answer first: it costs no look at the disk.
    std::wstring archived;
    bool takenWithIt = false;
    if (forks.ChangedSinceArchived(catalogPath, examined, archived) && !HasItsFile(root, path, walk, takenWithIt)) {
        forks.NoteUnarchived(path, archived);
    }
}

// Settles what became of an excluded file the catalogue does not know:
// result turns 145 when it stays, a failure is a message; later receives a
// fork file to look at again once the walk is done.
void Settle(Litter litter, const std::wstring& path, const std::wstring& catalogPath, DWORD failure, uint32_t& result,
            std::vector<XGEN_TaskMessageData>& messages, std::vector<std::pair<std::wstring, std::wstring>>* later)
{
    switch (litter) {
    case Litter::kGone:
        iPQMW_DEBUG(L"File exclusion filter specified delete miscellaneous file " << path);
        break;
    case Litter::kStays:
        result = ERROR_DIR_NOT_EMPTY;
        break;
    case Litter::kWithItsFile:
        break;
    case Litter::kAfterItsFile:
        if (later != nullptr) later->emplace_back(path, catalogPath);
        break;
    case Litter::kFailed: {
        const ARCH_ErrorCode code(failure, ARCH_KindDisk);
        iPQMW_Log('E', __LINE__,
                  L"Cannot delete file " + path + L" requested by file exclusion filter." + code.ToWString());
        messages.push_back(iPQMW_TaskMessage(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, code.ToWString()}));
    }
    }
}

// The walk of the files: 0, 1054072, 145 or the listing's error.
uint32_t DeleteFiles(const std::wstring& root, const std::wstring& folder, const AELM_FileExclusionFilter& filter,
                     const std::unordered_set<std::wstring>& purgedPaths, PQMW_NewForks& forks,
                     std::vector<XGEN_TaskMessageData>& messages)
{
    uint32_t result = 0;
    LFIL_FindFileRecursive walk;
    WIN32_FIND_DATAW entry;
    RWWString found;
    int error = 0;
    // Fork files whose file was there, which its deletion does not take
    // (few: those the filter excludes), by path and catalogue path.
    std::vector<std::pair<std::wstring, std::wstring>> later;
    const std::wstring pattern = LFIL_StripTrailingBackslashes(folder.c_str()).std() + L"\\*";
    bool more = walk.FindFirst(pattern.c_str(), &entry, LFIL_FindFileRecursive::IsFile(), &found, &error);
    if (!more && error != 0) {
        iPQMW_Log('E', __LINE__, L"FindFirstFile failed, rc = " + std::to_wstring(error) + L" job-folder = " + folder);
        return static_cast<uint32_t>(error);
    }
    for (; more; more = walk.FindNext(&entry, &found, &error)) {
        const std::wstring path = found.std();
        if (IsSetAside(folder, path) || IsLeftByARestore(path)) {
            result = ERROR_DIR_NOT_EMPTY;
            continue;
        }
        const std::wstring catalogPath = VirtualServer(path);
        const bool registered = IsRegistered(catalogPath);
        const bool excluded = filter.IsExcluded(catalogPath, entry.dwFileAttributes);
        if (excluded && !registered) {
            DWORD failure = 0;
            const Litter litter = DeleteExcluded(root, path, catalogPath, filter, &walk, forks, failure);
            Settle(litter, path, catalogPath, failure, result, messages, &later);
        } else if (excluded) {
            messages.push_back(iPQMW_TaskMessage(AELM_MSG_EXCLUDED_FILE_REGISTERED, {path}));
        } else if (!registered) {
            result = ERROR_DIR_NOT_EMPTY;
            if (PQMW_NewForks::IsForkFile(path)) NoteStayingFork(root, path, catalogPath, &walk, forks);
        } else if (WasPurged(purgedPaths, path)) {
            iPQMW_Log('I', __LINE__, L"File '" + path + L"', which the task deleted, is still listed");
            return ARCH_MSG_FILE_NOT_IN_DATABASE;  // deleted moments ago, still listed
        } else {
            messages.push_back(iPQMW_TaskMessage(AELM_MSG_REGISTERED_FILE_STAYS, {path}));
        }
    }
    if (error != 0) {
        iPQMW_Log('E', __LINE__, L"FindNextFile failed, rc = " + std::to_wstring(error) + L" job-folder = " + folder);
        return static_cast<uint32_t>(error);
    }
    // Their files have either gone as litter (they are orphans now) or
    // stay (so do they: one look at the file's name).
    for (const auto& [path, catalogPath] : later) {
        DWORD failure = 0;
        const Litter litter = DeleteExcluded(root, path, catalogPath, filter, nullptr, forks, failure);
        Settle(litter, path, catalogPath, failure, result, messages, nullptr);
    }
    return result;
}

// The walk of the folders, each after the folders inside it, the folder
// itself last: the result so far, 5, or the listing's error; notEmpty is set
// when a folder stays because something is in it.
uint32_t RemoveFolders(const std::wstring& root, const std::wstring& folder, uint32_t result,
                       std::vector<XGEN_TaskMessageData>& messages, bool& notEmpty)
{
    LFIL_FindFileRecursive walk;
    WIN32_FIND_DATAW entry;
    RWWString found;
    int error = 0;
    const std::wstring pattern = LFIL_StripTrailingBackslashes(folder.c_str()).std();
    bool more = walk.FindFirst(pattern.c_str(), &entry, LFIL_FindFileRecursive::IsDir(), &found, &error);
    if (!more && error != 0) {
        iPQMW_Log('E', __LINE__, L"FindFirstDir failed, rc = " + std::to_wstring(error) + L" job-folder = " + folder);
        return static_cast<uint32_t>(error);
    }
    for (; more; more = walk.FindNext(&entry, &found, &error)) {
        const std::wstring path = found.std();
        LFIL_NameBeneath name(path.c_str());
        const DWORD attributes = name.Open(root.c_str()) ? PlatformGetFileAttributesAt(name.Folder(), name.Name())
                                                          : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            messages.push_back(
                iPQMW_TaskMessage(AELM_MSG_FOLDER_NOT_REMOVED, {path, COMN_SystemText(GetLastError())}));
            continue;
        }
        const uint32_t removal = RemoveDirectoryForce(name, attributes);
        if (removal == 0) continue;
        if (removal == ERROR_DIR_NOT_EMPTY) {
            notEmpty = true;
            messages.push_back(iPQMW_TaskMessage(AELM_MSG_FOLDER_NOT_EMPTY, {path}));
            continue;
        }
        if (removal == ERROR_ACCESS_DENIED && result == 0) result = ERROR_ACCESS_DENIED;
        messages.push_back(iPQMW_TaskMessage(AELM_MSG_FOLDER_NOT_REMOVED, {path, COMN_SystemText(removal)}));
    }
    if (error != 0) {
        iPQMW_Log('E', __LINE__, L"FindNextDir failed, rc = " + std::to_wstring(error) + L" job-folder = " + folder);
        return static_cast<uint32_t>(error);
    }
    return result;
}

// What stays of the folder once its folders were removed, walked again for
// the fork files the walk of the files did not note: those saved after it
// listed their folders keep them too, and are judged as the walk judges a
// fork file that stays. A listing that fails notes nothing more.
void NoteForksLeft(const std::wstring& root, const std::wstring& folder, PQMW_NewForks& forks)
{
    LFIL_FindFileRecursive walk;
    WIN32_FIND_DATAW entry;
    RWWString found;
    int error = 0;
    const std::wstring pattern = LFIL_StripTrailingBackslashes(folder.c_str()).std() + L"\\*";
    for (bool more = walk.FindFirst(pattern.c_str(), &entry, LFIL_FindFileRecursive::IsFile(), &found, &error); more;
         more = walk.FindNext(&entry, &found, &error)) {
        const std::wstring path = found.std();
        if (!PQMW_NewForks::IsForkFile(path) || forks.IsNoted(path) || IsSetAside(folder, path) ||
            IsLeftByARestore(path)) {
            continue;
        }
        NoteStayingFork(root, path, VirtualServer(path), &walk, forks);
    }
}

}  // namespace

uint32_t RemoveDirectoryForce(const LFIL_NameBeneath& name, uint32_t attributes)
{
    uint32_t error = 0;
    // A link is removed as a link: its target's attributes stay as they are.
    if (!IsLink(attributes)) {
        DWORD mask = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
        if (FLSY_BackupFactory::GetFileSystemKind(name.Path()) != FLSY_BackupFactory::KindHelios) {
            mask |= FILE_ATTRIBUTE_HIDDEN;
        }
        if ((attributes & mask) != 0 && !PlatformSetFileAttributesAt(name.Folder(), name.Name(), attributes & ~mask)) {
            error = GetLastError();
        }
    }
    if (PlatformRemoveDirectoryAt(name.Folder(), name.Name())) return error;
    return error != 0 ? error : GetLastError();
}

uint32_t PQMW_PurgeQMW::DeleteFolderContents(const std::wstring& root, const std::wstring& folder,
                                             const AELM_FileExclusionFilter& filter,
                                             const std::unordered_set<std::wstring>& purgedPaths,
                                             PQMW_NewForks& forks, std::vector<XGEN_TaskMessageData>& messages)
{
    // A link put in the folder's place, or in place of a folder on its way
    // from the job folder, leads out of the job: nothing of its target is
    // touched. (Every deletion below finds its name from the job folder
    // again, so a link put in later leads nowhere either.)
    LFIL_NameBeneath own(folder.c_str());
    const bool reached = own.Open(root.c_str());
    if (reached ? IsLink(PlatformGetFileAttributesAt(own.Folder(), own.Name()))
                : GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
        iPQMW_Log('E', __LINE__, L"Folder '" + folder + L"' is a symbolic link: nothing in it is deleted");
        messages.push_back(
            iPQMW_TaskMessage(AELM_MSG_FOLDER_NOT_REMOVED, {folder, COMN_SystemText(ERROR_CANT_RESOLVE_FILENAME)}));
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    const uint32_t files = DeleteFiles(root, folder, filter, purgedPaths, forks, messages);
    if (files != 0 && files != ERROR_DIR_NOT_EMPTY) return files;
    bool notEmpty = false;
    const uint32_t result = RemoveFolders(root, folder, files, messages, notEmpty);
    if (notEmpty) NoteForksLeft(root, folder, forks);
    return result;
}

bool PQMW_PurgeQMW::PurgeFolder(int32_t taskId, const RWWString& service, const std::wstring& root,
                                const std::wstring& folder, const AELM_FileExclusionFilter& filter,
                                const std::unordered_set<std::wstring>& purgedPaths, PQMW_NewForks& forks)
{
    bool privilegeDropped = false;
    bool removed = false;
    for (;;) {
        std::vector<XGEN_TaskMessageData> messages;
        uint32_t result = 0;
        for (int call = 1; call <= kPendingDeleteCalls; ++call) {
            result = DeleteFolderContents(root, folder, filter, purgedPaths, forks, messages);
            if (result != ARCH_MSG_FILE_NOT_IN_DATABASE) break;
            Sleep(kPendingDeletePause);
        }
        // Whatever the pass's outcome, each fork file it left because it is
        // new, or because no archive holds it, is reported by its path, once
        // a task.
        for (const PQMW_NewForks::Staying& fork : forks.TakeUnreported()) {
            if (fork.archived.empty()) {
                iPQMW_Log('W', __LINE__,
                          L"Fork file '" + fork.path + L"' was made or changed after the purge began; it stays");
                SendTaskMessage(taskId, service, iPQMW_TaskMessage(AELM_MSG_NEW_FORK_FILE_STAYS, {fork.path}));
                continue;
            }
            iPQMW_Log('W', __LINE__,
                      L"Fork file '" + fork.path + L"' changed after the last archive of '" + fork.archived +
                          L"', which is not there; it stays");
            SendTaskMessage(taskId, service,
                            iPQMW_TaskMessage(AELM_MSG_UNARCHIVED_FORK_FILE_STAYS, {fork.path, fork.archived}));
        }
        if (result == 0 && messages.empty()) {
            removed = true;
            break;
        }
        if (result == ERROR_ACCESS_DENIED && !privilegeDropped) {
            privilegeDropped = true;
            DisablePrivilege(kBackupPrivilege);
            continue;
        }
        if (result == ERROR_DIR_NOT_EMPTY) {
            SendTaskMessage(taskId, service, iPQMW_TaskMessage(AELM_MSG_FOLDER_NOT_EMPTY, {folder}));
        } else {
            iPQMW_Log('W', __LINE__,
                      std::to_wstring(messages.size()) + L" errors encountered while deleting folder '" + folder +
                          L"'");
            for (const XGEN_TaskMessageData& message : messages) {
                SendTaskMessage(taskId, service, message);
            }
        }
        break;
    }
    if (!IsPrivilegeEnabled(kBackupPrivilege)) {
        EnablePrivilege(kBackupPrivilege);
    }
    return removed;
}
