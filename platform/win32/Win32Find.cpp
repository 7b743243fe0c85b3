#include "win32/Win32Find.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"

namespace {

struct Entry {
    std::string name;  // on disk
    std::wstring wide;
    std::wstring upper;
};

class FindObject : public PlatformKernelObject {
public:
    std::string folder;
    std::vector<Entry> entries;
    size_t next = 0;
};

bool HasWildcards(const std::wstring& pattern) { return pattern.find_first_of(L"*?") != std::wstring::npos; }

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
    while (p < pattern.size() && pattern[p] == L'*') {
        ++p;
    }
    return p == pattern.size();
}

bool Fill(const FindObject& find, const Entry& entry, LPWIN32_FIND_DATAW data)
{
    iWin32FileStatus status;
    std::string path = entry.name == "." ? find.folder
                       : entry.name == ".." ? find.folder + "/.."
                       : find.folder == "/" ? "/" + entry.name
                                            : find.folder + "/" + entry.name;
    if (!iWin32StatusOfPath(path, false, status)) {
        return false;
    }
    std::memset(data, 0, sizeof(*data));
    iWin32FillRecord(status, *data);
    if (entry.name == "." || entry.name == "..") {
        data->dwFileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN);
    }
    data->dwReserved0 = status.isLink ? IO_REPARSE_TAG_SYMLINK : 0;
    std::wcsncpy(data->cFileName, entry.wide.c_str(), MAX_PATH - 1);
    return true;
}

// Hands out the next entry that still exists.
bool Deliver(FindObject& find, LPWIN32_FIND_DATAW data)
{
    while (find.next < find.entries.size()) {
        const Entry& entry = find.entries[find.next++];
        if (Fill(find, entry, data)) {
            SetLastError(ERROR_SUCCESS);
            return true;
        }
    }
    SetLastError(ERROR_NO_MORE_FILES);
    return false;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool PlatformWildcardMatch(const std::wstring& patternText, const std::wstring& nameText)
{
    std::wstring pattern = PlatformUpperCase(patternText);
    std::wstring name = PlatformUpperCase(nameText);
    if (pattern == L"*.*" || pattern == L"*") {
        return true;
    }
    if (MatchFrom(pattern, 0, name, 0)) {
        return true;
    }
    // "*." and "x*." ask for names without an extension.
    if (!pattern.empty() && pattern.back() == L'.' && name.find(L'.') == std::wstring::npos) {
        return MatchFrom(pattern.substr(0, pattern.size() - 1), 0, name, 0);
    }
    // "x.*" takes "x" too.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, L".*") == 0 &&
        name.find(L'.') == std::wstring::npos) {
        return MatchFrom(pattern.substr(0, pattern.size() - 2), 0, name, 0);
    }
    return false;
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW data)
{
    if (fileName == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring text = fileName;
    if (text.empty() || IsSeparator(text.back())) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    PlatformMappedPath whole;
    DWORD status = PlatformMapPath(fileName, whole);
    if (status == ERROR_SUCCESS && (whole.isRoot || whole.isDevice)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (status == ERROR_BAD_PATHNAME) {
        SetLastError(status);
        return INVALID_HANDLE_VALUE;
    }

    size_t slash = text.find_last_of(L"\\/");
    std::wstring folderText;
    std::wstring pattern;
    if (slash == std::wstring::npos) {
        bool drive = text.size() >= 2 && text[1] == L':';
        folderText = drive ? text.substr(0, 2) + L"\\" : L".";
        pattern = drive ? text.substr(2) : text;
    } else {
        folderText = text.substr(0, slash + 1);
        pattern = text.substr(slash + 1);
    }
    PlatformMappedPath folder;
    status = PlatformMapPath(folderText.c_str(), folder);
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    find->folder = folder.path;

    if (!HasWildcards(pattern)) {
        DWORD wholeStatus = PlatformMapPath(fileName, whole);
        if (wholeStatus != ERROR_SUCCESS) {
            SetLastError(wholeStatus);
            return INVALID_HANDLE_VALUE;
        }
        if (folder.parentMissing || whole.parentMissing) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        size_t cut = whole.path.find_last_of('/');
        std::string name = whole.path.substr(cut + 1);
        find->folder = cut == 0 ? "/" : whole.path.substr(0, cut);
        find->entries.push_back({name, PlatformUtf8ToWide(name), {}});
    } else {
        DIR* dir = folder.parentMissing ? nullptr : ::opendir(folder.path.c_str());
        if (dir == nullptr) {
            SetLastError(folder.parentMissing || errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                                                     : Win32ErrorFromErrno(errno));
            return INVALID_HANDLE_VALUE;
        }
        std::vector<Entry> dots;
        while (struct dirent* item = ::readdir(dir)) {
            std::string name = item->d_name;
            // A name with a backslash cannot be named again in Windows form
            // (it would name another path): it is not listed.
            if (name.find('\\') != std::string::npos) {
                continue;
            }
            Entry entry{name, PlatformUtf8ToWide(name), {}};
            if (name == "." || name == "..") {
                if (folder.path != "/" && PlatformWildcardMatch(pattern, entry.wide)) {
                    dots.push_back(entry);
                }
                continue;
            }
            if (PlatformWildcardMatch(pattern, entry.wide)) {
                entry.upper = PlatformUpperCase(entry.wide);
                find->entries.push_back(entry);
            }
        }
        ::closedir(dir);
        std::sort(find->entries.begin(), find->entries.end(), [](const Entry& a, const Entry& b) {
            return a.upper != b.upper ? a.upper < b.upper : a.name < b.name;
        });
        std::sort(dots.begin(), dots.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
        find->entries.insert(find->entries.begin(), dots.begin(), dots.end());
    }
    if (!Deliver(*find, data)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return PlatformInsertHandle(find);
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW data)
{
    std::shared_ptr<FindObject> find = PlatformReferenceHandleAs<FindObject>(findFile);
    if (!find) {
        return FALSE;
    }
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Deliver(*find, data) ? TRUE : FALSE;
}

BOOL FindClose(HANDLE findFile)
{
    if (!PlatformReferenceHandleAs<FindObject>(findFile)) {
        return FALSE;
    }
    return CloseHandle(findFile);
}
