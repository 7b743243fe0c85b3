#include "LFIL/LFIL_DirectoryTree.h"

#include <cwctype>
#include <string>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_DebugStream.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NetShares.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Find.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t* const kSource = L"LFIL_DirectoryTree";
const DWORD kProtectingBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::string Quoted(const wchar_t* path) { return "\"" + iLFIL_Narrow(path) + "\""; }

void Store(RWWString* failedPath, const RWWString& path)
{
    if (failedPath != nullptr) {
        *failedPath = path;
    }
}

// Whether nothing is left under the name (a link counts as a name).
bool NameGone(const wchar_t* path)
{
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsNotFound(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The position after the root's own backslashes in a full path that ends
// with a backslash, or npos when its shape is not one of the known roots.
size_t FirstComponent(const std::wstring& full)
{
    if (full.size() >= 2 && full[0] == L'\\' && full[1] == L'\\') {
        size_t serverEnd = full.find(L'\\', 2);
        if (serverEnd == std::wstring::npos) {
            LCMN_AssertionFailed(L"i != RW_NPOS", kSource, __LINE__);
            return std::wstring::npos;
        }
        size_t shareEnd = full.find(L'\\', serverEnd + 1);
        if (shareEnd == std::wstring::npos) {
            LCMN_AssertionFailed(L"i != RW_NPOS", kSource, __LINE__);
            return std::wstring::npos;
        }
        return shareEnd + 1;
    }
    if (full.size() >= 3 && std::iswalpha(static_cast<wint_t>(full[0])) && full[1] == L':') {
        if (full[2] != L'\\') {
            LCMN_AssertionFailed(L"csScrap[2U] == L'\\\\'", kSource, __LINE__);
            return std::wstring::npos;
        }
        return 3;
    }
    if (!full.empty() && full[0] == L'\\') {
        return 1;
    }
    LCMN_AssertionFailed(L"isalpha(csScrap[0U])", kSource, __LINE__);
    return std::wstring::npos;
}

void ReportTemporaryDeletion(const RWWString& temporary)
{
    bool deleted = ForceDeleteFile(temporary, 5, 100);
    DWORD error = GetLastError();
    if (deleted && error == 0) {
        LCMN_DebugStream << "Temporary file '" << iLFIL_Narrow(temporary) << "' was successfully delete" << std::endl
                         << std::endl
                         << "." << std::endl;
    } else if (deleted) {
        LCMN_DebugStream << "ERROR: Temporary file '" << iLFIL_Narrow(temporary)
                         << "' was successfully deleted, but returned an error: " << error << " "
                         << LFIL_LastErrorText() << std::endl
                         << std::endl;
    } else {
        LCMN_DebugStream << "ERROR: ForceDeleteFile() failed to delete temporary file '" << iLFIL_Narrow(temporary)
                         << "', error: " << error << " " << LFIL_LastErrorText() << std::endl
                         << std::endl;
    }
}

bool CopyWithRetries(const RWWString& source, const RWWString& target, bool failIfExists, int tries,
                     DWORD pauseMilliseconds)
{
    for (int attempt = 0; attempt <= tries; ++attempt) {
        if (attempt > 0) {
            Sleep(pauseMilliseconds);
        }
        if (CopyFileW(source, target, failIfExists ? TRUE : FALSE)) {
            return true;
        }
    }
    return false;
}

// Removes a symbolic link itself, whatever it leads to.
bool RemoveLink(const RWWString& path, DWORD attributes, RWWString* failedPath)
{
    bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(path) : DeleteFileW(path);
    if (!removed && !IsNotFound(GetLastError())) {
        DWORD error = GetLastError();
        Store(failedPath, path);
        LCMN_DebugStream << "Could not remove link " << iLFIL_Narrow(path) << ". Error " << LFIL_LastErrorText()
                         << std::endl;
        SetLastError(error);
        return false;
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace

bool LFIL_CreateDirectoryTree(const wchar_t* path, RWWString* failedPath, LPSECURITY_ATTRIBUTES security)
{
    if (path == nullptr || *path == L'\0') {
        LCMN_DebugStream << "Error: An empty path was specified." << std::endl;
        return false;
    }
    int fullError = 0;
    std::wstring full = LFIL_GetFullPathName(path, &fullError).std();
    if (full.empty()) {
        Store(failedPath, path);
        SetLastError(fullError != 0 ? static_cast<DWORD>(fullError) : ERROR_INVALID_NAME);
        return false;
    }
    if (full.back() != L'\\') {
        full += L'\\';
    }
    size_t start = FirstComponent(full);
    if (start == std::wstring::npos) {
        Store(failedPath, full);
        SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    RWWString parent = full.substr(0, start);
    RWWString temporary;
    bool temporaryMade = false;
    bool deleteTemporaryAfterThis = false;
    enum { None, Created, Existed } lastCreation = None;
    size_t at = full.find(L'\\', start);
    while (at != std::wstring::npos) {
        RWWString prefix = full.substr(0, at);
        bool advance = true;
        if (!LFIL_IsDirectory(prefix)) {
            if (CreateDirectoryW(prefix, security)) {
                lastCreation = Created;
            } else if (GetLastError() == ERROR_ALREADY_EXISTS) {
                lastCreation = Existed;
            } else {
                DWORD error = GetLastError();
                LCMN_DebugStream << "Could not create directory " << iLFIL_Narrow(prefix)
                                 << " while trying to create path " << iLFIL_Narrow(full.c_str()) << ". Error "
                                 << LFIL_LastErrorText() << std::endl;
                bool retried = false;
                if (error == ERROR_FILE_NOT_FOUND && !temporaryMade) {
                    // A file made in the parent lets some servers see the
                    // folder again; never one that is there already.
                    temporary = LFIL_CombinePath(parent, L"~~tmpfile", L'\\');
                    LCMN_AutoHandle file(LFIL_CreateFile(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0,
                                                         nullptr, true));
                    if (file.IsValid()) {
                        temporaryMade = true;
                        deleteTemporaryAfterThis = true;
                        retried = true;
                        advance = false;
                    }
                }
                if (!retried) {
                    if (deleteTemporaryAfterThis) {
                        ReportTemporaryDeletion(temporary);
                    }
                    Store(failedPath, prefix);
                    SetLastError(error);
                    return false;
                }
            }
        }
        if (advance) {
            parent = prefix;
            if (deleteTemporaryAfterThis) {
                deleteTemporaryAfterThis = false;
                ReportTemporaryDeletion(temporary);
            }
            at = full.find(L'\\', at + 1);
        }
    }
    RWWString final = LFIL_StripTrailingBackslashes(full.c_str());
    if (lastCreation == Existed) {
        DWORD attributes = LFIL_GetAttributes(final);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            DWORD error = GetLastError();
            LCMN_DebugStream << "Could not get file attributes for " << iLFIL_Narrow(final) << ". Error "
                             << LFIL_LastErrorText() << std::endl;
            Store(failedPath, final);
            SetLastError(error);
            return false;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            Store(failedPath, final);
            SetLastError(ERROR_PATH_NOT_FOUND);
            return false;
        }
    }
    if (lastCreation == Created) {
        LCMN_DebugStream << "Path was created: " << iLFIL_Narrow(full.c_str()) << std::endl;
    }
    return true;
}

bool LFIL_DeleteOnClose(const wchar_t* path)
{
    LCMN_AutoHandle file(LFIL_CreateFile(path, 0, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_DELETE_ON_CLOSE, nullptr, true));
    return file.IsValid();
}

bool LFIL_DeleteFileWithRetry(const wchar_t* path, int tries, DWORD pauseMilliseconds)
{
    bool attributesKnown = false;
    bool changed = false;
    DWORD original = 0;
    int counted = 0;
    DWORD error = ERROR_SUCCESS;
    for (;;) {
        if (DeleteFileW(path)) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        error = GetLastError();
        if (IsNotFound(error)) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        if (!attributesKnown) {
            DWORD attributes = LFIL_GetAttributes(path);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                LCMN_DebugStream << "Could not read attributes for '" << iLFIL_Narrow(path) << "': Error "
                                 << LFIL_LastErrorText() << std::endl;
            } else {
                attributesKnown = true;
                original = attributes;
                if ((attributes & kProtectingBits) != 0) {
                    if (SetFileAttributesW(path, attributes & ~kProtectingBits)) {
                        changed = true;
                        continue;
                    }
                    LCMN_DebugStream << "Could not change attributes for '" << iLFIL_Narrow(path) << "': Error "
                                     << LFIL_LastErrorText() << std::endl;
                }
            }
        }
        if (attributesKnown && ((original & kProtectingBits) == 0 || changed)) {
            // Counts only once the name is really gone.
            if (LFIL_DeleteOnClose(path) && NameGone(path)) {
                SetLastError(ERROR_SUCCESS);
                return true;
            }
        }
        if (counted < tries) {
            Sleep(pauseMilliseconds);
        }
        if (++counted >= tries) {
            break;
        }
    }
    LCMN_DebugStream << "Could not delete the file " << Quoted(path) << ": error " << LFIL_LastErrorText()
                     << std::endl;
    if (changed && !SetFileAttributesW(path, original)) {
        LCMN_DebugStream << "Could not restore the original attributes for " << Quoted(path) << ": error "
                         << LFIL_LastErrorText() << std::endl;
    }
    SetLastError(error);
    return false;
}

bool ForceDeleteFile(const wchar_t* path, int tries, DWORD pauseMilliseconds)
{
    if (!LFIL_DeleteFileWithRetry(path, tries, pauseMilliseconds)) {
        return false;
    }
    RWWString companion;
    if (LFIL_FindHiddenCompanion(path, &companion)) {
        // The file is gone; a companion left behind is a failure too.
        return LFIL_DeleteFileWithRetry(companion, tries, pauseMilliseconds);
    }
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool LFIL_Delete(const wchar_t* path, RWWString* failedPath)
{
    DWORD attributes = LFIL_GetAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        Store(failedPath, path);
        if (!IsNotFound(error)) {
            LCMN_DebugStream << "Could not get attributes for " << iLFIL_Narrow(path) << ". Error "
                             << LFIL_LastErrorText() << std::endl;
        }
        SetLastError(error);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return RemoveLink(path, attributes, failedPath);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return LFIL_RemoveDirectoryTree(path, failedPath);
    }
    Store(failedPath, path);
    return ForceDeleteFile(path, 5, 100);
}

bool LFIL_RemoveDirectoryTree(const wchar_t* path, RWWString* failedPath)
{
    if (path == nullptr || *path == L'\0') {
        LCMN_DebugStream << "Error: An empty path was specified." << std::endl;
        return false;
    }
    std::wstring text = path;
    if (text.size() > 1 && text.back() == L'\\') {
        text.pop_back();
    }
    RWWString directory = text;

    // A link to a folder goes as a link: its target's contents are not ours.
    DWORD own = GetFileAttributesW(directory);
    if (own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return RemoveLink(directory, own, failedPath);
    }

    RWWString pattern = LFIL_CombinePath(directory, L"*.*", L'\\');
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    bool entryFailed = false;
    DWORD entryError = ERROR_SUCCESS;
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (!IsNotFound(error)) {
            LCMN_DebugStream << "FindFirstFile() failed for " << iLFIL_Narrow(pattern) << ". Error "
                             << LFIL_LastErrorText() << std::endl;
            Store(failedPath, pattern);
            SetLastError(error);
            return false;
        }
        SetLastError(ERROR_SUCCESS);
    } else {
        DWORD walkError = ERROR_SUCCESS;
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            std::wstring names[2] = {data.cFileName, data.cAlternateFileName};
            RWWString firstFailed;
            DWORD firstError = ERROR_SUCCESS;
            bool removed = false;
            bool tried = false;
            for (const std::wstring& candidate : names) {
                if (candidate.empty()) {
                    continue;
                }
                RWWString entryPath = LFIL_CombinePath(directory, candidate.c_str(), L'\\');
                RWWString failed = entryPath;
                if (link) {
                    removed = RemoveLink(entryPath, data.dwFileAttributes, &failed);
                } else if (folder) {
                    removed = LFIL_RemoveDirectoryTree(entryPath, &failed);
                } else {
                    removed = ForceDeleteFile(entryPath, 5, 100);
                }
                if (removed) {
                    break;
                }
                if (!tried) {
                    firstFailed = failed;
                    firstError = GetLastError();
                    tried = true;
                }
            }
            if (!removed && tried && !entryFailed) {
                entryFailed = true;
                entryError = firstError;
                Store(failedPath, firstFailed);
            }
        } while (FindNextFileW(find, &data));
        walkError = GetLastError();
        if (!FindClose(find)) {
            LCMN_AssertionFailed(L"::FindClose(findHandle)", kSource, __LINE__);
        }
        if (entryFailed) {
            SetLastError(entryError);
            return false;
        }
        if (walkError != ERROR_NO_MORE_FILES) {
            SetLastError(walkError);
            LCMN_DebugStream << "FindNextFile() failed for " << iLFIL_Narrow(pattern) << ". Error "
                             << LFIL_LastErrorText() << std::endl;
            Store(failedPath, pattern);
            SetLastError(walkError);
            return false;
        }
    }

    DWORD attributes = LFIL_GetAttributes(directory);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (IsNotFound(error)) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        Store(failedPath, directory);
        LCMN_DebugStream << "Could not get attributes for " << iLFIL_Narrow(directory) << ". Error "
                         << LFIL_LastErrorText() << std::endl;
        SetLastError(error);
        return false;
    }
    bool protectedFolder = (attributes & kProtectingBits) != 0;
    if (protectedFolder && !SetFileAttributesW(directory, attributes & ~kProtectingBits)) {
        if (IsNotFound(GetLastError())) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
        LCMN_DebugStream << "Could not change attributes for " << iLFIL_Narrow(directory) << ". Error "
                         << LFIL_LastErrorText() << std::endl;
    }
    if (RemoveDirectoryW(directory) || IsNotFound(GetLastError())) {
        SetLastError(ERROR_SUCCESS);
        return true;
    }
    DWORD error = GetLastError();
    Store(failedPath, directory);
    LCMN_DebugStream << "Could not remove directory " << iLFIL_Narrow(directory) << ". Error " << LFIL_LastErrorText()
                     << std::endl;
    if (protectedFolder && !SetFileAttributesW(directory, attributes)) {
        LCMN_DebugStream << "Could not restore the original attributes for " << iLFIL_Narrow(directory)
                         << ". Error " << LFIL_LastErrorText() << std::endl;
    }
    SetLastError(error);
    return false;
}

bool LFIL_CopyFile(const wchar_t* source, const wchar_t* target, bool failIfExists, int tries,
                   DWORD pauseMilliseconds)
{
    RWWString from = source != nullptr ? source : L"";
    RWWString to = target != nullptr ? target : L"";
    if (LFIL_IsUNCPath(from)) {
        LFIL_ShareToLocalPath(from);
    }
    if (LFIL_IsUNCPath(to)) {
        LFIL_ShareToLocalPath(to);
    }
    if (!CopyWithRetries(from, to, failIfExists, tries, pauseMilliseconds)) {
        return false;
    }
    RWWString companion;
    if (LFIL_FindHiddenCompanion(from, &companion)) {
        // A file copied without its companion is not a good copy.
        return CopyWithRetries(companion, LFIL_GetAppleDoubleCompanion(to), failIfExists, tries, pauseMilliseconds);
    }
    return true;
}
