#include "LFIL/LFIL_DirectoryTree.h"

#include <string>
#include <utility>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_DebugStream.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NameAt.h"
#include "LFIL/LFIL_NetShares.h"
#include "LFIL/LFIL_NotFound.h"
#include "private/iLFIL_Failure.h"
#include "private/iLFIL_OpenWithRetries.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Find.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t* const kSource = L"LFIL_DirectoryTree";
const DWORD kProtectingBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string Quoted(const wchar_t* path) { return "\"" + iLFIL_Narrow(path) + "\""; }

// What a deletion works on: a path (no folder), or, during a walk, a name in
// a folder the walk holds open, so that nothing is looked up by its path
// again. path names it in messages and failed paths.
struct Target {
    HANDLE folder;
    RWWString name;
    RWWString path;
    // When set, only this very file may go (PlatformDeleteFileAtIfSame),
    // with its companion as the check found it.
    const LFIL_CheckedFile* checked = nullptr;
};

Target PathTarget(const wchar_t* path) { return {nullptr, path, path}; }

// The checked file's deletion with its Helios resource file, its name in
// the ".rsrc" folder of its folder. That folder is opened inside the file's
// folder, never through a link (a link there fails the deletion with
// ERROR_CANT_RESOLVE_FILENAME: what it leads to is not the job's); where
// there is no such folder, the name ".rsrc" itself must hold what the check
// found there: nothing, when it found no resource file.
bool DeleteWithResourceFile(const Target& target, const PlatformExaminedFile* read, LPWSTR aside)
{
    LCMN_AutoHandle byPath;
    HANDLE folder = target.folder;
    RWWString name = target.name;
    if (folder == nullptr) {
        byPath.Reset(CreateFileW(LFIL_GetDirectoryPart(target.path), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!byPath.IsValid()) {
            return false;
        }
        folder = byPath.Get();
        name = LFIL_GetFileNamePart(target.path);
    }
    const LFIL_CheckedFile& checked = *target.checked;
    LCMN_AutoHandle resources(PlatformOpenFolderBeneathAt(folder, LFIL_HeliosResourceFolder, FALSE, nullptr));
    if (resources.IsValid()) {
        const std::wstring resource = checked.CompanionNameOf(name.std());
        return PlatformDeleteFileAtIfSame(folder, name, checked.file, resources.Get(), resource.c_str(), read, aside,
                                          checked.companionInAnyCase);
    }
    if (!LFIL_IsNotFound(GetLastError())) {
        return false;
    }
    return PlatformDeleteFileAtIfSame(folder, name, checked.file, nullptr, LFIL_HeliosResourceFolder, read, aside,
                                      checked.companionInAnyCase);
}

// The checked file's deletion, with its companion as the check found it.
bool DeleteChecked(const Target& target, LPWSTR aside)
{
    const LFIL_CheckedFile& checked = *target.checked;
    if (checked.companion == LFIL_CheckedFile::kCompanionNotRead) {
        return PlatformDeleteFileAtIfSame(target.folder, target.name, checked.file, nullptr, nullptr, aside);
    }
    const PlatformExaminedFile* read =
        checked.companion == LFIL_CheckedFile::kCompanionRead ? &checked.companionFile : nullptr;
    if (checked.place == LFIL_CheckedFile::kResourceFolder) {
        return DeleteWithResourceFile(target, read, aside);
    }
    // The very companion the check read, in the letter case it found.
    const std::wstring companion = target.folder == nullptr ? checked.CompanionPathOf(target.path.std())
                                                            : checked.CompanionNameOf(target.name.std());
    return PlatformDeleteFileAtIfSame(target.folder, target.name, checked.file, companion.c_str(), read, aside,
                                      checked.companionInAnyCase);
}

// Deletes the target's name once; a file moved aside and not put back is
// logged with the name it stays under (leftAside set).
bool DeleteOnce(const Target& target, bool& leftAside)
{
    if (target.checked == nullptr) {
        return PlatformDeleteFileAt(target.folder, target.name);
    }
    WCHAR aside[MAX_PATH] = {};
    if (DeleteChecked(target, aside)) {
        return true;
    }
    const DWORD error = GetLastError();
    leftAside = aside[0] != L'\0';
    if (leftAside) {
        iLFIL_Report(error, "The file found in place of " + Quoted(target.path) +
                                " could not be put back under its name; it stays as " + Quoted(aside) + ": error ");
    }
    SetLastError(error);
    return false;
}

DWORD AttributesOf(const Target& target)
{
    return target.folder == nullptr ? LFIL_GetAttributes(target.path)
                                    : PlatformGetFileAttributesAt(target.folder, target.name);
}

// Whether nothing is left under the name (a link counts as a name).
bool NameGone(const Target& target)
{
    return PlatformGetFileAttributesAt(target.folder, target.name) == INVALID_FILE_ATTRIBUTES &&
           LFIL_IsNotFound(GetLastError());
}

bool DeleteOnClose(const Target& target)
{
    LCMN_AutoHandle file(target.folder == nullptr
                             ? LFIL_CreateFile(target.path, 0, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                               FILE_FLAG_DELETE_ON_CLOSE, nullptr, true)
                             : iLFIL_OpenWithRetries(target.folder, target.name, 0, FILE_SHARE_DELETE, nullptr,
                                                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, true));
    return file.IsValid();
}

// The hidden "._" companion of a file, when there is one (a folder there,
// or a link to one, is none: it never goes with the file).
bool HiddenCompanion(const Target& target, Target& companion)
{
    if (target.folder == nullptr) {
        RWWString path;
        if (!LFIL_FindHiddenCompanion(target.path, &path)) {
            return false;
        }
        companion = PathTarget(path);
        return true;
    }
    RWWString name = L"._" + target.name.std();
    DWORD attributes = PlatformGetFileAttributesAt(target.folder, name);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return false;
    }
    // Its path (for messages) only when there is one: most files have none.
    companion = {target.folder, std::move(name), LFIL_GetAppleDoubleCompanion(target.path)};
    return true;
}

// One deletion with its retries, as LFIL_DeleteFileWithRetry describes.
class Deletion {
public:
    Deletion(const Target& target, int tries, DWORD pause) : m_target(target), m_tries(tries), m_pause(pause)
    {
        if (target.checked != nullptr) {
            m_checked = *target.checked;
            m_target.checked = &m_checked;
        }
    }

    bool Run()
    {
        for (;;) {
            bool leftAside = false;
            if (DeleteOnce(m_target, leftAside)) {
                return Done();
            }
            m_error = GetLastError();
            if (LFIL_IsNotFound(m_error)) {
                if (m_metChecked) {
                    // An earlier try met the checked file under its name (and
                    // may have moved it aside and back): nothing there now is
                    // a change since, such as a save in two steps between its
                    // renames, never a sign that the file is gone.
                    m_error = ERROR_FILE_INVALID;
                    return GiveUp();
                }
                return Done();
            }
            m_metChecked = m_target.checked != nullptr;
            if (leftAside || (m_error != ERROR_ACCESS_DENIED && m_error != ERROR_SHARING_VIOLATION)) {
                return GiveUp();
            }
            if (!m_attributesKnown && ReadAttributes()) {
                continue;
            }
            if (m_target.checked == nullptr && m_attributesKnown &&
                ((m_original & kProtectingBits) == 0 || m_changed) && DeleteOnClose(m_target) && NameGone(m_target)) {
                // Counts only once the name is really gone.
                return Done();
            }
            if (m_counted < m_tries) {
                Sleep(m_pause);
            }
            if (++m_counted >= m_tries) {
                return GiveUp();
            }
        }
    }

private:
    static bool Done() { return iLFIL_Succeed(); }

    // Reads the attributes once; true when clearing the protecting bits
    // calls for another try at once.
    bool ReadAttributes()
    {
        DWORD attributes = AttributesOf(m_target);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            iLFIL_Report(GetLastError(), "Could not read attributes for '" + iLFIL_Narrow(m_target.path) + "': Error ");
            return false;
        }
        m_attributesKnown = true;
        m_original = attributes;
        if ((attributes & kProtectingBits) == 0) {
            return false;
        }
        if (PlatformSetFileAttributesAt(m_target.folder, m_target.name, attributes & ~kProtectingBits)) {
            m_changed = true;
            TakeOwnChange();
            return true;
        }
        iLFIL_Report(GetLastError(), "Could not change attributes for '" + iLFIL_Narrow(m_target.path) + "': Error ");
        return false;
    }

    // The attribute change just made moved the checked file's change time:
    // the time it has now is the one to hold to, while the name still holds
    // that file (a change by another program between the two is not seen).
    void TakeOwnChange()
    {
        if (m_target.checked == nullptr || m_checked.file.changeTime == 0) {
            return;
        }
        PlatformExaminedFile now;
        if (PlatformExamineNameAt(m_target.folder, m_target.name, &now) &&
            LFIL_SameFileUnwritten(now.information, m_checked.file.information)) {
            m_checked.file.changeTime = now.changeTime;
        }
    }

    bool GiveUp()
    {
        iLFIL_Report(m_error, "Could not delete the file " + Quoted(m_target.path) + ": error ");
        if (m_changed && !PlatformSetFileAttributesAt(m_target.folder, m_target.name, m_original)) {
            iLFIL_Report(GetLastError(),
                         "Could not restore the original attributes for " + Quoted(m_target.path) + ": error ");
        }
        return iLFIL_Fail(m_error, "");
    }

    Target m_target;
    LFIL_CheckedFile m_checked;
    int m_tries;
    DWORD m_pause;
    bool m_attributesKnown = false;
    bool m_changed = false;
    // A try found the checked file under its name and failed otherwise.
    bool m_metChecked = false;
    DWORD m_original = 0;
    int m_counted = 0;
    DWORD m_error = ERROR_SUCCESS;
};

bool ForceDelete(const Target& target, int tries, DWORD pause)
{
    if (!Deletion(target, tries, pause).Run()) {
        return false;
    }
    if (target.checked != nullptr && target.checked->companion != LFIL_CheckedFile::kCompanionNotRead &&
        target.checked->place == LFIL_CheckedFile::kHiddenBeside) {
        // Its companion went with it, as the check found it.
        return iLFIL_Succeed();
    }
    Target companion;
    if (HiddenCompanion(target, companion)) {
        // The file is gone; a companion left behind is a failure too.
        return Deletion(companion, tries, pause).Run();
    }
    return iLFIL_Succeed();
}

// Removes a symbolic link itself, whatever it leads to.
bool RemoveLink(const Target& target, DWORD attributes, RWWString* failedPath)
{
    bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    bool removed = folder ? PlatformRemoveDirectoryAt(target.folder, target.name)
                          : PlatformDeleteFileAt(target.folder, target.name);
    if (!removed && !LFIL_IsNotFound(GetLastError())) {
        return iLFIL_Fail(GetLastError(), "Could not remove link " + iLFIL_Narrow(target.path) + ". Error ", failedPath,
                          target.path);
    }
    return iLFIL_Succeed();
}

// The folder itself, once it is empty: protecting attributes are cleared
// for the removal and given back when it fails.
bool RemoveEmptied(const Target& target, RWWString* failedPath)
{
    DWORD attributes = AttributesOf(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        if (LFIL_IsNotFound(error)) {
            return iLFIL_Succeed();
        }
        return iLFIL_Fail(error, "Could not get attributes for " + iLFIL_Narrow(target.path) + ". Error ", failedPath,
                          target.path);
    }
    bool protectedFolder = (attributes & kProtectingBits) != 0;
    if (protectedFolder && !PlatformSetFileAttributesAt(target.folder, target.name, attributes & ~kProtectingBits)) {
        if (LFIL_IsNotFound(GetLastError())) {
            return iLFIL_Succeed();
        }
        iLFIL_Report(GetLastError(), "Could not change attributes for " + iLFIL_Narrow(target.path) + ". Error ");
    }
    if (PlatformRemoveDirectoryAt(target.folder, target.name) || LFIL_IsNotFound(GetLastError())) {
        return iLFIL_Succeed();
    }
    DWORD error = GetLastError();
    iLFIL_Report(error, "Could not remove directory " + iLFIL_Narrow(target.path) + ". Error ");
    if (protectedFolder && !PlatformSetFileAttributesAt(target.folder, target.name, attributes)) {
        iLFIL_Report(GetLastError(),
                     "Could not restore the original attributes for " + iLFIL_Narrow(target.path) + ". Error ");
    }
    return iLFIL_Fail(error, "", failedPath, target.path);
}

bool RemoveTree(const Target& target, RWWString* failedPath);

// Removes one listed entry of a folder the walk holds open.
bool RemoveEntry(HANDLE folder, const RWWString& folderPath, const WIN32_FIND_DATAW& data, RWWString* failedPath)
{
    Target entry{folder, data.cFileName, LFIL_CombinePath(folderPath, data.cFileName, L'\\')};
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return RemoveLink(entry, data.dwFileAttributes, failedPath);
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RemoveTree(entry, failedPath);
    }
    if (failedPath != nullptr) {
        *failedPath = entry.path;
    }
    return ForceDelete(entry, 5, 100);
}

// Removes everything in an open folder, going on after a failure so that as
// much as possible goes; the first failure is the one reported.
bool RemoveContents(HANDLE folder, const RWWString& folderPath, RWWString* failedPath)
{
    RWWString pattern = LFIL_CombinePath(folderPath, L"*.*", L'\\');
    WIN32_FIND_DATAW data;
    HANDLE find = PlatformFindFirstFileAt(folder, L"*.*", &data);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (LFIL_IsNotFound(error)) {
            // An empty folder lists nothing.
            return true;
        }
        return iLFIL_Fail(error, "FindFirstFile() failed for " + iLFIL_Narrow(pattern) + ". Error ", failedPath,
                          pattern);
    }
    bool entryFailed = false;
    DWORD entryError = ERROR_SUCCESS;
    do {
        RWWString failed;
        if (!RemoveEntry(folder, folderPath, data, &failed) && !entryFailed) {
            entryFailed = true;
            entryError = GetLastError();
            if (failedPath != nullptr) {
                *failedPath = failed;
            }
        }
    } while (FindNextFileW(find, &data));
    DWORD walkError = GetLastError();
    if (!FindClose(find)) {
        LCMN_AssertionFailed(L"::FindClose(findHandle)", kSource, __LINE__);
    }
    if (entryFailed) {
        return iLFIL_Fail(entryError, "");
    }
    if (walkError != ERROR_NO_MORE_FILES) {
        return iLFIL_Fail(walkError, "FindNextFile() failed for " + iLFIL_Narrow(pattern) + ". Error ", failedPath,
                          pattern);
    }
    return true;
}

// Removes a folder with everything in it. The folder is opened once,
// without following a link put in its place; everything inside is listed,
// examined and removed relative to that open folder, and every folder below
// the same way, so no path is looked up again between a check and a
// removal and a link swapped in mid-walk leads nowhere.
bool RemoveTree(const Target& target, RWWString* failedPath)
{
    LCMN_AutoHandle folder(PlatformCreateFileAt(target.folder, target.name, 0, kShareAll, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT));
    if (!folder.IsValid() && !LFIL_IsNotFound(GetLastError())) {
        RWWString pattern = LFIL_CombinePath(target.path, L"*.*", L'\\');
        return iLFIL_Fail(GetLastError(), "FindFirstFile() failed for " + iLFIL_Narrow(pattern) + ". Error ",
                          failedPath, pattern);
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (folder.IsValid() && GetFileInformationByHandle(folder.Get(), &information)) {
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // A link goes as a link: its target's contents are not ours.
            folder.Close();
            return RemoveLink(target, PlatformGetFileAttributesAt(target.folder, target.name), failedPath);
        }
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
            !RemoveContents(folder.Get(), target.path, failedPath)) {
            return false;
        }
    }
    folder.Close();
    return RemoveEmptied(target, failedPath);
}

// The position after the root's own backslashes in a full path that ends
// with a backslash, or npos when its shape is not one of the known roots.
size_t FirstComponent(const std::wstring& full)
{
    PlatformWindowsPath parsed = PlatformParseWindowsPath(full, PlatformPathSyntax::Text);
    switch (parsed.kind) {
    case PlatformPathKind::Unc:
        if (!parsed.serverEnded || parsed.share.empty() || parsed.rest.empty()) {
            LCMN_AssertionFailed(L"i != RW_NPOS", kSource, __LINE__);
            return std::wstring::npos;
        }
        return parsed.root.size() + 1;
    case PlatformPathKind::Drive:
        if (parsed.rest.empty() || parsed.rest[0] != L'\\') {
            LCMN_AssertionFailed(L"csScrap[2U] == L'\\\\'", kSource, __LINE__);
            return std::wstring::npos;
        }
        return 3;
    case PlatformPathKind::Rooted:
        return 1;
    default:
        LCMN_AssertionFailed(L"isalpha(csScrap[0U])", kSource, __LINE__);
        return std::wstring::npos;
    }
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

// The walk of LFIL_CreateDirectoryTree over the prefixes of a full path.
class TreeCreation {
public:
    TreeCreation(std::wstring full, LPSECURITY_ATTRIBUTES security) : m_full(std::move(full)), m_security(security) {}

    bool Run(size_t start, RWWString* failedPath)
    {
        m_parent = m_full.substr(0, start);
        size_t at = m_full.find(L'\\', start);
        while (at != std::wstring::npos) {
            RWWString prefix = m_full.substr(0, at);
            bool retry = false;
            if (!Ensure(prefix, retry, failedPath)) {
                return false;
            }
            if (retry) {
                continue;
            }
            m_parent = prefix;
            if (m_deleteTemporaryAfterThis) {
                m_deleteTemporaryAfterThis = false;
                ReportTemporaryDeletion(m_temporary);
            }
            at = m_full.find(L'\\', at + 1);
        }
        return Finish(failedPath);
    }

private:
    // Makes one folder on the way; retry asks for it again after the
    // temporary file was made in its parent.
    bool Ensure(const RWWString& prefix, bool& retry, RWWString* failedPath)
    {
        if (LFIL_IsDirectory(prefix)) {
            return true;
        }
        if (CreateDirectoryW(prefix, m_security)) {
            m_last = Created;
            return true;
        }
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS) {
            m_last = Existed;
            return true;
        }
        iLFIL_Report(error, "Could not create directory " + iLFIL_Narrow(prefix) + " while trying to create path " +
                                iLFIL_Narrow(m_full.c_str()) + ". Error ");
        if (error == ERROR_FILE_NOT_FOUND && !m_temporaryMade && MakeTemporary()) {
            retry = true;
            return true;
        }
        if (m_deleteTemporaryAfterThis) {
            ReportTemporaryDeletion(m_temporary);
        }
        return iLFIL_Fail(error, "", failedPath, prefix);
    }

    // A file made in the parent lets some servers see the folder again;
    // never one that is there already.
    bool MakeTemporary()
    {
        m_temporary = LFIL_CombinePath(m_parent, L"~~tmpfile", L'\\');
        LCMN_AutoHandle file(LFIL_CreateFile(m_temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr, true));
        if (!file.IsValid()) {
            return false;
        }
        m_temporaryMade = true;
        m_deleteTemporaryAfterThis = true;
        return true;
    }

    // The final folder, when its last step found something already there.
    bool Finish(RWWString* failedPath)
    {
        RWWString final = LFIL_StripTrailingBackslashes(m_full.c_str());
        if (m_last == Existed) {
            DWORD attributes = LFIL_GetAttributes(final);
            if (attributes == INVALID_FILE_ATTRIBUTES) {
                return iLFIL_Fail(GetLastError(),
                                  "Could not get file attributes for " + iLFIL_Narrow(final) + ". Error ", failedPath,
                                  final);
            }
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                return iLFIL_Fail(ERROR_PATH_NOT_FOUND, "", failedPath, final);
            }
        }
        if (m_last == Created) {
            LCMN_DebugStream << "Path was created: " << iLFIL_Narrow(m_full.c_str()) << std::endl;
        }
        return true;
    }

    std::wstring m_full;
    LPSECURITY_ATTRIBUTES m_security;
    RWWString m_parent;
    RWWString m_temporary;
    bool m_temporaryMade = false;
    bool m_deleteTemporaryAfterThis = false;
    enum { None, Created, Existed } m_last = None;
};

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

bool EmptyPath(const wchar_t* path)
{
    if (path != nullptr && *path != L'\0') {
        return false;
    }
    LCMN_DebugStream << "Error: An empty path was specified." << std::endl;
    return true;
}

// LFIL_Delete on a name in an open folder or, without one, on a path.
bool DeleteTarget(const Target& target, RWWString* failedPath)
{
    DWORD attributes = AttributesOf(target);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        std::string line = LFIL_IsNotFound(error) ? std::string()
                                             : "Could not get attributes for " + iLFIL_Narrow(target.path) + ". Error ";
        return iLFIL_Fail(error, line, failedPath, target.path);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return RemoveLink(target, attributes, failedPath);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return RemoveTree(target, failedPath);
    }
    if (failedPath != nullptr) {
        *failedPath = target.path;
    }
    return ForceDelete(target, 5, 100);
}

}  // namespace

bool LFIL_CreateDirectoryTree(const wchar_t* path, RWWString* failedPath, LPSECURITY_ATTRIBUTES security)
{
    if (EmptyPath(path)) {
        return false;
    }
    int fullError = 0;
    std::wstring full = LFIL_GetFullPathName(path, &fullError).std();
    if (full.empty()) {
        return iLFIL_Fail(fullError != 0 ? static_cast<DWORD>(fullError) : ERROR_INVALID_NAME, "", failedPath, path);
    }
    if (full.back() != L'\\') {
        full += L'\\';
    }
    size_t start = FirstComponent(full);
    if (start == std::wstring::npos) {
        return iLFIL_Fail(ERROR_BAD_PATHNAME, "", failedPath, full);
    }
    return TreeCreation(full, security).Run(start, failedPath);
}

LFIL_NameBeneath::LFIL_NameBeneath(const wchar_t* path) : m_name(path), m_path(path) {}

bool LFIL_NameBeneath::Open(const wchar_t* root)
{
    RWWString below;
    if (!LFIL_PathBelow(m_path, root, below)) {
        return iLFIL_Fail(ERROR_CANT_RESOLVE_FILENAME, "");
    }
    if (below.isNull() && LFIL_IsRootPath(root)) {
        return iLFIL_Succeed();
    }
    RWWString name;
    if (below.isNull()) {
        name = LFIL_GetFileNamePart(root);
        m_folder.Reset(CreateFileW(LFIL_GetDirectoryPart(root), 0, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    } else {
        const size_t slash = below.std().rfind(L'\\');
        name = slash == std::wstring::npos ? below.std() : below.std().substr(slash + 1);
        const std::wstring folder = slash == std::wstring::npos ? std::wstring() : below.std().substr(0, slash);
        m_folder.Reset(PlatformOpenFolderBeneath(root, folder.c_str()));
    }
    if (!m_folder.IsValid()) {
        return false;
    }
    m_name = name;
    return iLFIL_Succeed();
}

bool LFIL_NameBeneath::Examine(BY_HANDLE_FILE_INFORMATION& information) const
{
    PlatformExaminedFile examined;
    if (!Examine(examined)) {
        return false;
    }
    information = examined.information;
    return true;
}

bool LFIL_NameBeneath::Examine(PlatformExaminedFile& examined) const
{
    return LFIL_ExamineAt({Folder(), m_name.std(), m_path.std()}, examined);
}

bool LFIL_ExamineAt(const LFIL_NameAt& name, PlatformExaminedFile& examined)
{
    // A look at the name, never an open of it: no FIFO or device there (a
    // fork file's or a litter file's place) is opened.
    return PlatformExamineNameAt(name.folder, name.name.c_str(), &examined) != FALSE;
}

bool ForceDeleteFile(const LFIL_NameBeneath& name, int tries, DWORD pauseMilliseconds)
{
    return ForceDelete({name.Folder(), name.Name(), name.Path()}, tries, pauseMilliseconds);
}

bool ForceDeleteFile(const LFIL_NameAt& name, int tries, DWORD pauseMilliseconds)
{
    return ForceDelete({name.folder, name.name, name.path}, tries, pauseMilliseconds);
}

bool ForceDeleteCheckedFile(const LFIL_NameBeneath& name, const BY_HANDLE_FILE_INFORMATION& checked, int tries,
                            DWORD pauseMilliseconds)
{
    LFIL_CheckedFile examined;
    examined.file.information = checked;
    return ForceDelete({name.Folder(), name.Name(), name.Path(), &examined}, tries, pauseMilliseconds);
}

bool ForceDeleteCheckedFile(const LFIL_NameAt& name, const LFIL_CheckedFile& checked, int tries,
                            DWORD pauseMilliseconds)
{
    return ForceDelete({name.folder, name.name, name.path, &checked}, tries, pauseMilliseconds);
}

namespace {

// The path of what lies in folder, below the folder swept.
std::wstring PathBelow(const wchar_t* swept, const wchar_t* folder, const wchar_t* name)
{
    std::wstring path(swept);
    for (const wchar_t* part : {folder, name}) {
        if (*part != L'\0') {
            path += (path.empty() || path.back() == L'\\' ? L"" : L"\\") + std::wstring(part);
        }
    }
    return path;
}

struct SetAsideFound {
    const wchar_t* swept;
    std::vector<LFIL_SetAside>* found;
};

void NoteSetAside(const PlatformSetAside& entry, void* context)
{
    const SetAsideFound& into = *static_cast<const SetAsideFound*>(context);
    into.found->push_back({*entry.name != L'\0' ? PathBelow(into.swept, entry.folder, entry.name) : std::wstring(),
                           PathBelow(into.swept, entry.folder, entry.aside), entry.state, entry.error, entry.placed});
}

}  // namespace

bool LFIL_PutBackSetAside(const wchar_t* folder, std::vector<LFIL_SetAside>& found)
{
    LCMN_AutoHandle held(PlatformOpenFolderBeneath(folder, L""));
    if (!held.IsValid()) {
        return false;
    }
    SetAsideFound into{folder, &found};
    const DWORD error = PlatformPutBackSetAside(held.Get(), NoteSetAside, &into);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return iLFIL_Succeed();
}

bool LFIL_ChangeTimeNow(const wchar_t* folder, LONGLONG& changeTime)
{
    LCMN_AutoHandle held(PlatformOpenFolderBeneath(folder, L""));
    if (!held.IsValid() || !PlatformChangeTimeNow(held.Get(), &changeTime)) {
        return false;
    }
    return iLFIL_Succeed();
}

bool LFIL_DeleteOnClose(const wchar_t* path) { return DeleteOnClose(PathTarget(path)); }

bool LFIL_DeleteFileWithRetry(const wchar_t* path, int tries, DWORD pauseMilliseconds)
{
    return Deletion(PathTarget(path), tries, pauseMilliseconds).Run();
}

bool ForceDeleteFile(const wchar_t* path, int tries, DWORD pauseMilliseconds)
{
    return ForceDelete(PathTarget(path), tries, pauseMilliseconds);
}

bool LFIL_Delete(const wchar_t* path, RWWString* failedPath)
{
    DWORD attributes = LFIL_GetAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        std::string line =
            LFIL_IsNotFound(error) ? std::string() : "Could not get attributes for " + iLFIL_Narrow(path) + ". Error ";
        return iLFIL_Fail(error, line, failedPath, path);
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        return RemoveLink(PathTarget(path), attributes, failedPath);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return LFIL_RemoveDirectoryTree(path, failedPath);
    }
    if (failedPath != nullptr) {
        *failedPath = path;
    }
    return ForceDeleteFile(path, 5, 100);
}

bool LFIL_Delete(const LFIL_NameBeneath& name, RWWString* failedPath)
{
    return DeleteTarget({name.Folder(), name.Name(), name.Path()}, failedPath);
}

bool LFIL_Delete(const LFIL_NameAt& name, RWWString* failedPath)
{
    return DeleteTarget({name.folder, name.name, name.path}, failedPath);
}

bool LFIL_RemoveDirectoryTree(const wchar_t* path, RWWString* failedPath)
{
    if (EmptyPath(path)) {
        return false;
    }
    std::wstring text = path;
    if (text.size() > 1 && text.back() == L'\\') {
        text.pop_back();
    }
    return RemoveTree(PathTarget(text.c_str()), failedPath);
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
