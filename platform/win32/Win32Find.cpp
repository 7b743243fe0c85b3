/*
 * Implements Windows file searches over POSIX folders. A search with wildcards reads the whole
 * folder at the start, keeps the matching names in sorted order and examines each one only when it
 * is about to be handed out, so an entry deleted in between is skipped. FindFirstFileW and
 * PlatformFindFirstFileAt build a FindObject, fill it through List or ListOne, and let Start
 * deliver the first record and make the handle. FindNextFileW and PlatformFindNextFilePassing then
 * advance that same object through Deliver until FindClose. A full path without wildcards takes
 * the shorter way through FindOne.
 */
#include "win32/Win32Find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "private/iWin32FileObject.h"
#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"

namespace {

struct Entry {
    std::string name;                 // on disk
    std::wstring upper;               // the name in upper case, for the order and the pattern
    // Stays DT_UNKNOWN for an entry made by ListOne; Deliver then examines it without asking the
    // pass-over callback.
    unsigned char type = DT_UNKNOWN;  // as the listing gave it
};

// A listing: the folder's descriptor, through which every entry is examined
// when it is handed out, and the names taken when the search started.
class FindObject : public PlatformKernelObject {
public:
    iWin32Descriptor folder;
    std::vector<Entry> entries;
    // Index of the entry to try next. It moves on even when an entry is skipped, so a vanished
    // name is not tried twice.
    size_t next = 0;
};

bool HasWildcards(const std::wstring& pattern) { return pattern.find_first_of(L"*?") != std::wstring::npos; }

// After a mismatch the last star takes one more character and matching resumes behind it. With
// pattern A*B and name AXBB, the star first takes nothing, then X, then XB, and the final B
// matches. Going back to the last star alone is enough, because an earlier star taking more could
// not help a later one.
bool MatchFrom(const std::wstring& pattern, size_t p, const std::wstring& name, size_t n)
{
    // Iterative matcher with one back-tracking point per star.
    size_t starP = std::wstring::npos;
    size_t starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match nothing, so A** still takes A.
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

// Both forms take any name, with or without a dot: *.* finds README.
bool MatchesAll(const std::wstring& pattern) { return pattern == L"*" || pattern == L"*.*"; }

// The rules of PlatformWildcardMatch on an upper-case pattern and name.
bool MatchUpper(const std::wstring& pattern, const std::wstring& name)
{
    if (MatchesAll(pattern) || MatchFrom(pattern, 0, name, 0)) {
        return true;
    }
    // The two extra rules below apply only to names without a dot. README is found by READ*.
    // (tried again as READ*) and by README.* (tried again as README).
    bool noExtension = name.find(L'.') == std::wstring::npos;
    // "*." and "x*." ask for names without an extension.
    if (noExtension && !pattern.empty() && pattern.back() == L'.') {
        return MatchFrom(pattern.substr(0, pattern.size() - 1), 0, name, 0);
    }
    // "x.*" takes "x" too.
    if (noExtension && pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0) {
        return MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0);
    }
    return false;
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

// Returns false, leaving data untouched, when the entry can no longer be examined; Deliver takes
// that as a reason to go on to the next name.
bool Fill(const FindObject& find, const Entry& entry, LPWIN32_FIND_DATAW data)
{
    iWin32FileStatus status;
    if (!iWin32StatusAt(find.folder.Get(), entry.name, false, status)) {
        return false;
    }
    std::memset(data, 0, sizeof(*data));
    iWin32FillRecord(status, *data);
    if (IsDots(entry.name)) {
        // A leading dot does not make these two folder entries hidden, whatever the record was
        // given.
        data->dwFileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    }
    data->dwReserved0 = status.isLink ? IO_REPARSE_TAG_SYMLINK : 0;
    // Kept per thread so that its storage is reused from one entry to the next.
    thread_local std::wstring wide;
    wide.clear();
    PlatformAppendWide(wide, entry.name.data(), entry.name.size());
    // Copies at most MAX_PATH - 1 characters, so a longer name is cut. The memset above supplies
    // the terminating zero, which wcsncpy does not write when it cuts.
    std::wcsncpy(data->cFileName, wide.c_str(), MAX_PATH - 1);
    return true;
}

// Hands out the next entry that still exists, passing over the regular
// files whose names passOver takes (when given) without examining them.
bool Deliver(FindObject& find, LPWIN32_FIND_DATAW data, PlatformFindPassOver passOver = nullptr,
             void* context = nullptr)
{
    thread_local std::wstring wide;
    while (find.next < find.entries.size()) {
        const Entry& entry = find.entries[find.next++];
        if (passOver != nullptr && entry.type == DT_REG) {
            wide.clear();
            PlatformAppendWide(wide, entry.name.data(), entry.name.size());
            // The text lives in a buffer that the next entry overwrites, so the callback must not
            // keep the pointer.
            if (passOver(wide.c_str(), context)) {
                continue;
            }
        }
        if (Fill(find, entry, data)) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Lists the names that match the pattern: "." and ".." first when wanted,
// then the others in the order of their upper-case names, as NTFS lists
// them. A name with a backslash cannot be named again in Windows form (it
// would name another path): it is not listed.
DWORD List(FindObject& find, const std::wstring& pattern, bool dots)
{
    std::vector<Entry> listed;
    DWORD status =
        iWin32ForEachEntry(find.folder.Get(), [&listed](const char* name, size_t length, unsigned char type) {
            // The name is copied and nothing else is done here; conversion, matching and sorting
            // wait until the folder has been read completely.
            listed.push_back(Entry{std::string(name, length), {}, type});
        });
    if (status != ERROR_SUCCESS) {
        return status;
    }
    std::wstring upperPattern = PlatformUpperCase(pattern);
    std::vector<Entry> dotEntries;
    find.entries.reserve(listed.size());
    for (Entry& entry : listed) {
        if (entry.name.find('\\') != std::string::npos) {
            continue;
        }
        entry.upper = PlatformUpperCase(PlatformUtf8ToWide(entry.name));
        if (!MatchUpper(upperPattern, entry.upper)) {
            continue;
        }
        // The dot entries have to match the pattern as well: *.TXT gives neither of them.
        if (IsDots(entry.name)) {
            if (dots) {
                dotEntries.push_back(std::move(entry));
            }
            continue;
        }
        find.entries.push_back(std::move(entry));
    }
    // Names equal in upper case are ordered by their bytes, so that "DATA" comes before "data" and
    // the order does not depend on how the folder was read.
    std::sort(find.entries.begin(), find.entries.end(), [](const Entry& a, const Entry& b) {
        int order = a.upper.compare(b.upper);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    std::sort(dotEntries.begin(), dotEntries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    find.entries.insert(find.entries.begin(), std::make_move_iterator(dotEntries.begin()),
                        std::make_move_iterator(dotEntries.end()));
    return ERROR_SUCCESS;
}

// The one entry a name without wildcards finds in an open folder: the name
// as written, else the one name that differs from it only in case.
DWORD ListOne(FindObject& find, const std::wstring& pattern)
{
    std::string exact = PlatformWideToUtf8(pattern);
    struct stat st;
    // Not following links lets a symbolic link whose target is missing still be found by its own
    // name.
    if (::fstatat(find.folder.Get(), exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        find.entries.push_back({exact, {}});
        return ERROR_SUCCESS;
    }
    // Reached only when the exact name could not be examined. The pattern is compared in upper
    // case, so "data" finds "Data".
    DWORD status = List(find, pattern, false);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // With both "Data" and "DATA" on disk, "data" is ambiguous and fails. No match at all is a
    // success here; Start turns the empty list into ERROR_FILE_NOT_FOUND.
    return find.entries.size() > 1 ? ERROR_CANT_RESOLVE_FILENAME : ERROR_SUCCESS;
}

HANDLE Start(std::shared_ptr<FindObject> find, LPWIN32_FIND_DATAW data)
{
    // An empty list, or one whose entries have all vanished, makes Deliver report
    // ERROR_NO_MORE_FILES; a search that is only starting must say ERROR_FILE_NOT_FOUND instead,
    // and no handle is made.
    if (!Deliver(*find, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return PlatformInsertHandle(find);
}

DWORD OpenFolder(FindObject& find, const std::string& path)
{
    find.folder.Reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!find.folder.IsOpen()) {
        // A missing folder and a path that runs through a file both count as a path not found;
        // other errors are translated from errno.
        return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

// The one entry a path without wildcards finds: examined by its path (no
// folder opened, nothing listed unless the name is missing as written).
HANDLE FindOne(LPCWSTR fileName, LPWIN32_FIND_DATAW data)
{
    PlatformMappedPath whole;
    DWORD status = PlatformMapPathAsWritten(fileName, whole);
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    if (whole.isRoot || whole.isDevice) {
        return iWin32FailHandle(ERROR_FILE_NOT_FOUND);
    }
    iWin32FileStatus found;
    status = iWin32ExamineMapped(whole, found);
    if (status != ERROR_SUCCESS) {
        return iWin32FailHandle(status);
    }
    std::memset(data, 0, sizeof(*data));
    iWin32FillRecord(found, *data);
    data->dwReserved0 = found.isLink ? IO_REPARSE_TAG_SYMLINK : 0;
    // Takes the last component. Without a slash, npos + 1 wraps to 0 and the whole path is the
    // name.
    const std::string name = whole.path.substr(whole.path.find_last_of('/') + 1);
    std::wstring wide;
    PlatformAppendWide(wide, name.data(), name.size());
    std::wcsncpy(data->cFileName, wide.c_str(), MAX_PATH - 1);
    SetLastError(ERROR_SUCCESS);
    // The search has nothing more to hand out.
    return PlatformInsertHandle(std::make_shared<FindObject>());
}

}  // namespace

// Upper-cases both sides on each call; List calls MatchUpper directly so that its pattern is
// converted only once.
bool PlatformWildcardMatch(const std::wstring& pattern, const std::wstring& name)
{
    return MatchUpper(PlatformUpperCase(pattern), PlatformUpperCase(name));
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data)
{
    if (fileName == nullptr || data == nullptr) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    std::wstring text = fileName;
    if (text.empty() || IsSeparator(text.back())) {
        return iWin32FailHandle(ERROR_FILE_NOT_FOUND);
    }
    size_t slash = text.find_last_of(L"\\/");
    std::wstring pattern = text.substr(slash == std::wstring::npos ? 0 : slash + 1);
    if (!HasWildcards(pattern)) {
        return FindOne(fileName, data);
    }
    PlatformMappedPath whole;
    // The whole text, wildcards included, is mapped only to turn away roots, devices and malformed
    // paths. Other failures are passed over here, because mapping the folder alone decides them
    // below.
    DWORD status = PlatformMapPath(fileName, whole);
    if (status == ERROR_SUCCESS && (whole.isRoot || whole.isDevice)) {
        return iWin32FailHandle(ERROR_FILE_NOT_FOUND);
    }
    auto find = std::make_shared<FindObject>();
    if (status == ERROR_BAD_PATHNAME) {
        return iWin32FailHandle(status);
    }
    std::wstring folderText;
    if (slash != std::wstring::npos) {
        folderText = text.substr(0, slash + 1);
    } else {
        // Without a separator the text may still name a drive, which is then searched from its
        // root with the rest as the pattern; otherwise the current folder is searched with the
        // whole text.
        PlatformWindowsPath parsed = PlatformParseWindowsPath(text);
        bool drive = parsed.kind == PlatformPathKind::Drive;
        folderText = drive ? parsed.root + L"\\" : L".";
        pattern = drive ? parsed.rest : text;
    }
    PlatformMappedPath folder;
    status = PlatformMapPath(folderText.c_str(), folder);
    if (status == ERROR_SUCCESS) {
        status = folder.parentMissing ? ERROR_PATH_NOT_FOUND : OpenFolder(*find, folder.path);
    }
    if (status == ERROR_SUCCESS) {
        // The dot entries are left out when the folder maps to the root of the file system.
        status = List(*find, pattern, folder.path != "/");
    }
    return status == ERROR_SUCCESS ? Start(find, data) : iWin32FailHandle(status);
}

HANDLE PlatformFindFirstFileAt(HANDLE folder, LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    if (folder == nullptr) {
        return FindFirstFileW(pattern, data);
    }
    if (pattern == nullptr || data == nullptr) {
        return iWin32FailHandle(ERROR_INVALID_PARAMETER);
    }
    std::shared_ptr<iWin32FileObject> folderObject = PlatformReferenceHandleAs<iWin32FileObject>(folder);
    if (!folderObject) {
        return INVALID_HANDLE_VALUE;
    }
    if (!folderObject->directory) {
        return iWin32FailHandle(ERROR_DIRECTORY);
    }
    std::wstring text = pattern;
    if (text.empty() || text.find_first_of(L"\\/") != std::wstring::npos) {
        return iWin32FailHandle(ERROR_INVALID_NAME);
    }
    // Opening "." anew gives the search its own read position; a duplicated descriptor would share
    // the position of the caller's folder handle.
    auto find = std::make_shared<FindObject>();
    // A listing of its own, of this very folder.
    find->folder.Reset(::openat(folderObject->fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!find->folder.IsOpen()) {
        return iWin32FailHandle(Win32ErrorFromErrno(errno));
    }
    // Searches relative to a folder handle leave out the dot entries that a wildcard would match.
    DWORD status = HasWildcards(text) ? List(*find, text, false) : ListOne(*find, text);
    return status == ERROR_SUCCESS ? Start(find, data) : iWin32FailHandle(status);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW data)
{
    std::shared_ptr<FindObject> find = PlatformReferenceHandleAs<FindObject>(findFile);
    if (!find) {
        return FALSE;
    }
    if (data == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    return Deliver(*find, data) ? TRUE : FALSE;
}

// The callback sees only entries listed as regular files. Folders, links and entries of unknown
// type are handed out without asking it.
BOOL PlatformFindNextFilePassing(HANDLE findFile, LPWIN32_FIND_DATAW data, PlatformFindPassOver passOver, void* context)
{
    std::shared_ptr<FindObject> find = PlatformReferenceHandleAs<FindObject>(findFile);
    if (!find) {
        return FALSE;
    }
    if (data == nullptr || passOver == nullptr) {
        return iWin32Fail(ERROR_INVALID_PARAMETER);
    }
    return Deliver(*find, data, passOver, context) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE findFile)
{
    // Checks the kind of handle before closing it. The reference taken for the check is released
    // before CloseHandle runs.
    if (!PlatformReferenceHandleAs<FindObject>(findFile)) {
        return FALSE;
    }
    return CloseHandle(findFile);
}
