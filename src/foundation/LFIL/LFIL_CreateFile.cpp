#include "LFIL/LFIL_CreateFile.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "LFIL/LFIL_NetShares.h"
#include "LFIL/LFIL_NotFound.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iLFIL_AccessSettings.h"
#include "private/iLFIL_OpenWithRetries.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

DWORD LFIL_GetMaxAccessRetries() { return iLFIL_ReadAccessSetting(iLFIL_MaxAccessRetries); }

DWORD LFIL_GetAccessRetrySleep() { return iLFIL_ReadAccessSetting(iLFIL_AccessRetrySleep); }

HANDLE iLFIL_OpenWithRetries(HANDLE folder, const wchar_t* name, DWORD desiredAccess, DWORD shareMode,
                             LPSECURITY_ATTRIBUTES security, DWORD creationDisposition, DWORD flagsAndAttributes,
                             bool retry)
{
    // The retry settings matter only once an open has failed on a busy
    // file: they are read then, never before an open that succeeds.
    bool settingsRead = false;
    DWORD bound = 0;
    DWORD pause = 0;
    for (DWORD retries = 0;; ++retries) {
        HANDLE file = PlatformCreateFileAt(folder, name, desiredAccess, shareMode, security, creationDisposition,
                                           flagsAndAttributes);
        if (file != INVALID_HANDLE_VALUE) {
            return file;
        }
        const DWORD error = GetLastError();
        const bool busy =
            error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!retry || !busy) {
            return INVALID_HANDLE_VALUE;
        }
        if (!settingsRead) {
            bound = LFIL_GetMaxAccessRetries();
            pause = LFIL_GetAccessRetrySleep();
            settingsRead = true;
        }
        if (retries >= bound) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        Sleep(pause);
        SetLastError(error);
    }
}

HANDLE LFIL_CreateFile(const wchar_t* path, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                       DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE, bool retry)
{
    RWWString target = path != nullptr ? path : L"";
    LFIL_ShareToLocalPath(target);
    return iLFIL_OpenWithRetries(nullptr, path != nullptr ? target.data() : nullptr, desiredAccess, shareMode, security,
                                 creationDisposition, flagsAndAttributes, retry);
}

HANDLE LFIL_CreateFileAt(const LFIL_NameAt& name, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                         DWORD creationDisposition, DWORD flagsAndAttributes, bool retry)
{
    if (name.folder == nullptr) {
        return LFIL_CreateFile(name.name.c_str(), desiredAccess, shareMode, security, creationDisposition,
                               flagsAndAttributes, nullptr, retry);
    }
    return iLFIL_OpenWithRetries(name.folder, name.name.c_str(), desiredAccess, shareMode, security,
                                 creationDisposition, flagsAndAttributes, retry);
}

std::wstring LFIL_NameAt::LastComponent() const { return folder != nullptr ? name : LFIL_PathName(path).GetFileName(); }

LFIL_NameAt LFIL_NameAt::Sibling(const std::wstring& lastComponent) const
{
    // A path that ends in a separator and its name (past any root's first
    // two letters) takes the sibling's name in place of its own: what the
    // split and join below make of it, without their four strings.
    const size_t last = path.find_last_of(L"\\/");
    if (last != std::wstring::npos && last > 1 && !lastComponent.empty() && !LFIL_IsSeparator(lastComponent.front())) {
        std::wstring siblingPath;
        siblingPath.reserve(last + 1 + lastComponent.size());
        siblingPath.append(path, 0, last + 1).append(lastComponent);
        return LFIL_NameAt{folder, folder != nullptr ? lastComponent : siblingPath, std::move(siblingPath)};
    }
    const std::wstring siblingPath = LFIL_PathName::Combine(LFIL_PathName(path).GetDirectory(), lastComponent);
    return LFIL_NameAt{folder, folder != nullptr ? lastComponent : siblingPath, siblingPath};
}

namespace {

// The names of the folder of at equal to its last component without regard
// to case, as PlatformCaselessNamesAt finds them: 0, or the error
// (ERROR_FILE_NOT_FOUND for none).
DWORD CaselessNames(const LFIL_NameAt& at, std::vector<std::wstring>& found)
{
    // A folder's names for one name: at most this many wide characters.
    constexpr DWORD kRoom = 4096;
    wchar_t names[kRoom];
    if (PlatformCaselessNamesAt(at.folder, at.name.c_str(), names, kRoom) == 0) {
        return ::GetLastError();
    }
    for (const wchar_t* each = names; *each != L'\0'; each += std::wstring_view(each).size() + 1) {
        found.emplace_back(each);
    }
    return 0;
}

}  // namespace

DWORD LFIL_NameAt::FindInAnyCase(std::wstring& found, std::vector<std::wstring>* twins) const
{
    const std::wstring last = LastComponent();
    // (A path's look-up would find its last component in another case.)
    if (folder != nullptr && !PlatformFolderNamesWatched(folder)) {
        if (PlatformGetFileAttributesAt(folder, name.c_str()) != INVALID_FILE_ATTRIBUTES) {
            found = last;
            return 0;
        }
        if (!LFIL_IsNotFound(::GetLastError())) {
            return ::GetLastError();
        }
    }
    std::vector<std::wstring> names;
    const DWORD error = CaselessNames(*this, names);
    if (error != 0) {
        return error;
    }
    if (names.size() == 1 || std::find(names.begin(), names.end(), last) != names.end()) {
        found = names.size() == 1 ? names.front() : last;
        return 0;
    }
    if (twins != nullptr) {
        *twins = std::move(names);
    }
    return ERROR_CANT_RESOLVE_FILENAME;
}

std::vector<std::wstring> LFIL_NameAt::CaselessSiblings(const std::wstring& skip) const
{
    std::vector<std::wstring> siblings;
    CaselessNames(*this, siblings);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), skip), siblings.end());
    return siblings;
}
