/*
 * Gathers last-write times for folders and sets them later in one go, deepest folder first. Record
 * only stores an entry; Apply takes the stored list, sets each time through the folder walk or by
 * opening the path, and returns the folders that failed. Destruction applies whatever is still
 * stored, so a walk in use must outlive it.
 */
#include "LFIL/LFIL_FolderTimes.h"

#include <algorithm>

#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iLFIL_Failure.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

// Counts separators, so C:\a\b gives 2 and is handled ahead of C:\a, which gives 1.
size_t Depth(const std::wstring& path) { return std::count_if(path.begin(), path.end(), LFIL_IsSeparator); }

DWORD SetLastWrite(LFIL_FoldersBeneath* walk, const std::wstring& path, const FILETIME& lastWrite)
{
    if (walk != nullptr) {
        // The walk keeps the folder open.
        HANDLE folder = walk->OpenFolder(path, false);
        if (folder == INVALID_HANDLE_VALUE || !SetFileTime(folder, nullptr, nullptr, &lastWrite)) {
            return GetLastError();
        }
        return ERROR_SUCCESS;
    }
    // SetFileTime needs FILE_WRITE_ATTRIBUTES, and a folder can be opened only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    LCMN_AutoHandle folder(LFIL_CreateFile(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr, false));
    if (!folder.IsValid() || !SetFileTime(folder.Get(), nullptr, nullptr, &lastWrite)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace

// The returned failures have no taker here; iLFIL_Report still gets each one.
LFIL_FolderTimes::~LFIL_FolderTimes() { Apply(); }

void LFIL_FolderTimes::Record(const std::wstring& path, const FILETIME& lastWrite)
{
    m_folders.push_back(Folder{path, lastWrite, Depth(path)});
}

std::vector<LFIL_FolderTimes::Failure> LFIL_FolderTimes::Apply()
{
    // Swapping empties m_folders first, so a later Apply, the destructor's included, does not set
    // the same times again.
    std::vector<Folder> folders;
    folders.swap(m_folders);
    // Stable: a path recorded twice keeps its order, so its last time wins.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const Folder& a, const Folder& b) { return a.depth > b.depth; });
    std::vector<Failure> failures;
    for (const Folder& folder : folders) {
        const DWORD error = SetLastWrite(m_walk, folder.path, folder.lastWrite);
        if (error != ERROR_SUCCESS) {
            iLFIL_Report(error, "Unable to set the last-write time of folder " + iLFIL_Narrow(folder.path.c_str()));
            failures.push_back(Failure{folder.path, error});
        }
    }
    return failures;
}
