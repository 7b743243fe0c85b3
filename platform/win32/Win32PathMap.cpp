#include "win32/Win32PathMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cwctype>
#include <mutex>
#include <string_view>
#include <vector>

#include "private/iWin32Descriptor.h"
#include "private/iWin32FileObject.h"
#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

// Names read by listings for the letter case, for PlatformCaseListedNames.
std::atomic<unsigned long long> listedNames{0};

locale_t CaseLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

wchar_t Upper(wchar_t c)
{
    if (c < 0x80) {
        return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - (L'a' - L'A')) : c;
    }
    locale_t locale = CaseLocale();
    return static_cast<wchar_t>(locale ? towupper_l(static_cast<wint_t>(c), locale)
                                       : std::towupper(static_cast<wint_t>(c)));
}

bool IsSeparator(wchar_t c, PlatformPathSyntax syntax)
{
    return c == L'\\' || (c == L'/' && syntax == PlatformPathSyntax::File);
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

bool HasDrive(std::wstring_view text, size_t at)
{
    return text.size() >= at + 2 && text[at + 1] == L':' && std::iswalpha(static_cast<wint_t>(text[at]));
}

// The end of the name that starts at from: the next separator, or the end.
size_t NameEnd(std::wstring_view text, size_t from, PlatformPathSyntax syntax)
{
    size_t at = from;
    while (at < text.size() && !IsSeparator(text[at], syntax)) {
        ++at;
    }
    return at;
}

// Cuts text into the root (its first cut characters) and the rest; text is
// taken over.
void SplitRoot(std::wstring& text, size_t cut, PlatformWindowsPath& parsed)
{
    parsed.root.assign(text, 0, cut);
    text.erase(0, cut);
    parsed.rest = std::move(text);
}

// Whether the text starts with two separators (a UNC path).
bool IsDoubled(std::wstring_view text, PlatformPathSyntax syntax)
{
    return text.size() >= 2 && IsSeparator(text[0], syntax) && IsSeparator(text[1], syntax);
}

// The end of a UNC path's root, its server ending at serverEnd: after the
// share, or after the server when no separator follows it.
size_t UncRootEnd(std::wstring_view text, size_t serverEnd, PlatformPathSyntax syntax)
{
    return serverEnd < text.size() ? NameEnd(text, serverEnd + 1, syntax) : serverEnd;
}

void ParseUnc(std::wstring& text, PlatformPathSyntax syntax, PlatformWindowsPath& parsed)
{
    parsed.kind = PlatformPathKind::Unc;
    size_t serverEnd = NameEnd(text, 2, syntax);
    parsed.server = text.substr(2, serverEnd - 2);
    parsed.serverEnded = serverEnd < text.size();
    const size_t shareEnd = UncRootEnd(text, serverEnd, syntax);
    if (parsed.serverEnded) {
        parsed.share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    }
    SplitRoot(text, shareEnd, parsed);
}

void ParseDevice(std::wstring& text, PlatformPathSyntax syntax, PlatformWindowsPath& parsed)
{
    parsed.kind = PlatformPathKind::Device;
    parsed.device = text.substr(4);
    while (!parsed.device.empty() && IsSeparator(parsed.device.back(), syntax)) {
        parsed.device.pop_back();
    }
    if (HasDrive(text, 4)) {
        parsed.drive = text[4];
    }
    SplitRoot(text, 3, parsed);
}

// The forms after any long-path prefix; text is taken over.
void ParsePlain(std::wstring& text, PlatformPathSyntax syntax, PlatformWindowsPath& parsed)
{
    if (IsDoubled(text, syntax)) {
        ParseUnc(text, syntax, parsed);
    } else if (HasDrive(text, 0)) {
        parsed.kind = PlatformPathKind::Drive;
        parsed.drive = text[0];
        SplitRoot(text, 2, parsed);
    } else if (!text.empty() && IsSeparator(text[0], syntax)) {
        parsed.kind = PlatformPathKind::Rooted;
        SplitRoot(text, 1, parsed);
    } else {
        parsed.rest = std::move(text);
    }
}

}  // namespace

PlatformWindowsPath PlatformParseWindowsPath(std::wstring text, PlatformPathSyntax syntax)
{
    PlatformWindowsPath parsed;
    if (syntax == PlatformPathSyntax::Text) {
        ParsePlain(text, syntax, parsed);
        return parsed;
    }
    for (wchar_t& c : text) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    if (StartsWith(text, L"\\\\?\\UNC\\")) {
        parsed.longPrefix = true;
        text.replace(0, 8, L"\\\\");
        ParseUnc(text, syntax, parsed);
    } else if (StartsWith(text, L"\\\\?\\")) {
        parsed.longPrefix = true;
        text.erase(0, 4);
        ParsePlain(text, syntax, parsed);
    } else if (StartsWith(text, L"\\\\.\\")) {
        ParseDevice(text, syntax, parsed);
    } else {
        ParsePlain(text, syntax, parsed);
    }
    return parsed;
}

size_t PlatformPlainRootLength(std::wstring_view text, PlatformPathSyntax syntax)
{
    if (IsDoubled(text, syntax)) {
        return UncRootEnd(text, NameEnd(text, 2, syntax), syntax);
    }
    if (HasDrive(text, 0)) {
        return 2;
    }
    return !text.empty() && IsSeparator(text[0], syntax) ? 1 : 0;
}

bool PlatformIsDevicePath(LPCWSTR text)
{
    const PlatformPathSyntax file = PlatformPathSyntax::File;
    return text != nullptr && IsSeparator(text[0], file) && IsSeparator(text[1], file) && text[2] == L'.' &&
           IsSeparator(text[3], file);
}

std::wstring PlatformUpperCase(const std::wstring& text) { return PlatformUpperCase(std::wstring(text)); }

std::wstring PlatformUpperCase(std::wstring&& text)
{
    for (wchar_t& c : text) {
        c = Upper(c);
    }
    return std::move(text);
}

bool PlatformNamesEqual(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && Upper(a[i]) != Upper(b[i])) {
            return false;
        }
    }
    return true;
}

std::wstring PlatformWindowsFormOfLinuxPath(const std::string& linuxPath)
{
    std::wstring out = PlatformUtf8ToWide(linuxPath);
    for (wchar_t& c : out) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return out;
}

namespace {

// The current folder; false with the Win32 error when it is gone or too long.
bool CurrentDirectory(std::string& folder, DWORD& error)
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) != nullptr) {
        folder = buffer;
        return true;
    }
    error = errno == ERANGE || errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE
            : errno == ENOENT                        ? ERROR_PATH_NOT_FOUND
                                                     : Win32ErrorFromErrno(errno);
    return false;
}

// Where the current folder was before it was removed: text only, which
// names nothing now (the file calls refuse relative names then).
bool FormerDirectory(std::string& folder)
{
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/cwd", buffer, sizeof(buffer) - 1);
    const std::string deleted = " (deleted)";
    if (length <= 0 || buffer[0] != '/') {
        return false;
    }
    folder.assign(buffer, static_cast<size_t>(length));
    if (folder.size() > deleted.size() &&
        folder.compare(folder.size() - deleted.size(), deleted.size(), deleted) == 0) {
        folder.resize(folder.size() - deleted.size());
    }
    return true;
}

// Calls each(start, end) for every component of rest (separated by
// backslashes or slashes, as the file calls read paths; runs of them count
// as one).
template <typename Each>
bool ForEachComponent(std::wstring_view rest, Each each)
{
    size_t start = 0;
    while (start < rest.size()) {
        size_t end = NameEnd(rest, start, PlatformPathSyntax::File);
        if (end > start && !each(start, end)) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsDot(std::wstring_view text, size_t start, size_t end) { return end - start == 1 && text[start] == L'.'; }

bool IsDotDot(std::wstring_view text, size_t start, size_t end)
{
    return end - start == 2 && text[start] == L'.' && text[start + 1] == L'.';
}

std::string CleanDirectory(std::string directory)
{
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

const PlatformShare* FindShare(const std::vector<PlatformShare>& shares, const std::wstring& name)
{
    for (const PlatformShare& share : shares) {
        if (PlatformNamesEqual(share.name, name)) {
            return &share;
        }
    }
    return nullptr;
}

// Tape0 and the like when the table names no device of that name.
bool DefaultDevice(const std::wstring& upper, std::string& path)
{
    if (upper == L"NUL") {
        path = "/dev/null";
        return true;
    }
    if (upper.size() > 4 && upper.compare(0, 4, L"TAPE") == 0 &&
        upper.find_first_not_of(L"0123456789", 4) == std::wstring::npos) {
        path = "/dev/nst" + PlatformWideToUtf8(upper.substr(4));
        return true;
    }
    return false;
}

DWORD MapDevice(const PlatformWindowsPath& parsed, PlatformMappedPath& mapped)
{
    std::wstring upper = PlatformUpperCase(parsed.device);
    DWORD status = ERROR_SUCCESS;
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    if (!table) {
        return status;
    }
    auto found = table->devices.find(upper);
    if (found != table->devices.end()) {
        mapped.path = found->second;
    } else if (!DefaultDevice(upper, mapped.path)) {
        return ERROR_FILE_NOT_FOUND;
    }
    mapped.isDevice = true;
    return ERROR_SUCCESS;
}

bool UsableFolder(const std::string& directory) { return !directory.empty() && directory[0] == '/'; }

// The share's folder; this computer's X$ is the root of drive X.
DWORD ShareFolder(const std::wstring& server, const std::wstring& share, const PlatformShareTableData& table,
                  PlatformMappedPath& mapped)
{
    std::string& folder = mapped.path;
    if (server.empty() || share.empty()) {
        return ERROR_BAD_NETPATH;
    }
    const PlatformShare* found = nullptr;
    bool thisComputer = PlatformIsThisComputer(server);
    if (thisComputer) {
        found = FindShare(table.localShares, share);
        if (found == nullptr && share.size() == 2 && share[1] == L'$') {
            auto drive = table.drives.find(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(share[0]))));
            if (drive == table.drives.end() || !UsableFolder(drive->second)) {
                return ERROR_BAD_NET_NAME;
            }
            folder = CleanDirectory(drive->second);
            return ERROR_SUCCESS;
        }
    } else {
        auto shares = table.remoteShares.find(PlatformUpperCase(server));
        if (shares == table.remoteShares.end()) {
            return ERROR_BAD_NETPATH;
        }
        found = FindShare(shares->second, share);
    }
    if (found == nullptr || !UsableFolder(found->directory)) {
        return ERROR_BAD_NET_NAME;
    }
    folder = CleanDirectory(found->directory);
    mapped.onShare = true;
    const PlatformServerDetails* details = PlatformDetailsOfServer(table, server, thisComputer);
    mapped.shareMountPoint = details != nullptr && !details->mountPoints.empty() &&
                             details->mountPoints.count(PlatformUpperCase(found->name)) != 0;
    return ERROR_SUCCESS;
}

// The share table's answers for the last few shares this thread mapped
// paths on, kept with the snapshot they came from and the host name they
// were given under (it decides which server is this computer): a path on a
// kept share, spelt alike, has the same root. A new snapshot (the table
// changed or another was installed) or another host name drops them all.
// Only shares that were found are kept. A few, because a copy maps its
// source's share and its target's in turn.
struct KeptShare {
    std::wstring server;  // as written; empty: the slot is free
    std::wstring share;
    std::string folder;  // the root's folder ("/" as empty)
    bool onShare = false;
    bool shareMountPoint = false;
};

// Set when the thread's kept shares are gone (the thread ends): a path
// mapped later on it, from another object's destructor, asks the table.
thread_local bool t_keptSharesGone = false;

struct KeptShares {
    static constexpr size_t kShares = 4;
    std::shared_ptr<const PlatformShareTableData> table;
    std::string host;
    std::array<KeptShare, kShares> shares;
    size_t next = 0;  // the slot the next share takes

    KeptShares() = default;
    KeptShares(const KeptShares&) = delete;
    KeptShares& operator=(const KeptShares&) = delete;
    ~KeptShares() { t_keptSharesGone = true; }
};

// The share's folder as the root's ("/" as empty).
DWORD ShareRoot(const std::wstring& server, const std::wstring& share, const PlatformShareTableData& table,
                PlatformMappedPath& mapped)
{
    const DWORD status = ShareFolder(server, share, table, mapped);
    if (status == ERROR_SUCCESS && mapped.path == "/") {
        mapped.path.clear();
    }
    return status;
}

// The root's folder of \\server\share with room for restSize more
// characters: from the thread's kept shares, else from the table (and then
// kept).
DWORD ShareRootFolder(std::wstring_view server, std::wstring_view share, size_t restSize, PlatformMappedPath& mapped)
{
    DWORD status = ERROR_SUCCESS;
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    if (!table) {
        return status;
    }
    if (t_keptSharesGone) {
        return ShareRoot(std::wstring(server), std::wstring(share), *table, mapped);
    }
    thread_local KeptShares kept;
    std::string host = PlatformHostName();
    if (table != kept.table || host != kept.host) {
        kept.shares.fill(KeptShare());
        kept.table = std::move(table);
        kept.host = std::move(host);
    }
    for (const KeptShare& slot : kept.shares) {
        if (!slot.server.empty() && slot.server == server && slot.share == share) {
            mapped.path.reserve(slot.folder.size() + restSize + 1);
            mapped.path = slot.folder;
            mapped.onShare = slot.onShare;
            mapped.shareMountPoint = slot.shareMountPoint;
            return ERROR_SUCCESS;
        }
    }
    KeptShare found{std::wstring(server), std::wstring(share), std::string(), false, false};
    status = ShareRoot(found.server, found.share, *kept.table, mapped);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    found.folder = mapped.path;
    found.onShare = mapped.onShare;
    found.shareMountPoint = mapped.shareMountPoint;
    kept.shares[kept.next] = std::move(found);
    kept.next = (kept.next + 1) % KeptShares::kShares;
    return ERROR_SUCCESS;
}

DWORD DriveFolder(wchar_t letter, const PlatformShareTableData& table, std::string& folder)
{
    auto drive = table.drives.find(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(letter))));
    if (drive == table.drives.end() || !UsableFolder(drive->second)) {
        return ERROR_PATH_NOT_FOUND;
    }
    folder = CleanDirectory(drive->second);
    return ERROR_SUCCESS;
}

// The Linux folder the root of a path names ("/" as empty, so that every
// component is joined with one "/").
DWORD RootFolder(const PlatformWindowsPath& parsed, PlatformMappedPath& mapped)
{
    std::string& folder = mapped.path;
    if (parsed.kind == PlatformPathKind::Rooted) {
        folder.clear();
        return ERROR_SUCCESS;
    }
    DWORD status = ERROR_SUCCESS;
    if (parsed.kind == PlatformPathKind::Relative) {
        // A folder that is gone is no folder: the name is not looked for
        // anywhere else.
        if (!CurrentDirectory(folder, status)) {
            return status;
        }
        folder = folder == "/" ? std::string() : folder;
        return ERROR_SUCCESS;
    }
    if (parsed.kind == PlatformPathKind::Unc) {
        return ShareRootFolder(parsed.server, parsed.share, parsed.rest.size(), mapped);
    }
    std::shared_ptr<const PlatformShareTableData> table = PlatformShareTableSnapshot(status);
    if (!table) {
        return status;
    }
    status = DriveFolder(parsed.drive, *table, folder);
    if (status == ERROR_SUCCESS && folder == "/") {
        folder.clear();
    }
    return status;
}

// Appends the components of rest, "." dropped and ".." going one up but
// never above the root.
DWORD AppendComponents(std::wstring_view rest, PlatformMappedPath& mapped)
{
    std::string& path = mapped.path;
    bool climbed = !ForEachComponent(rest, [&](size_t start, size_t end) {
        if (IsDot(rest, start, end)) {
            return true;
        }
        if (IsDotDot(rest, start, end)) {
            if (path.size() <= mapped.rootLength) {
                return false;
            }
            path.resize(path.rfind('/'));
            return true;
        }
        path += '/';
        PlatformAppendUtf8(path, rest.data() + start, end - start);
        return true;
    });
    if (climbed) {
        return ERROR_BAD_PATHNAME;
    }
    mapped.isRoot = path.size() == mapped.rootLength;
    if (path.empty()) {
        path = "/";
        mapped.rootLength = 1;
    }
    return ERROR_SUCCESS;
}

// The Win32 error for a look-up that failed other than by a missing name.
DWORD LookupError(int error) { return error == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : Win32ErrorFromErrno(error); }

bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

std::string JoinLinux(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsAscii(const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    }
    return true;
}

// Whether a listed name (UTF-8) equals the name (UTF-8, and wide) without
// regard to case, as PlatformNamesEqual compares: a name of ASCII letters
// is compared byte by byte, without a copy; "." and ".." equal nothing.
bool CaselessEqual(const char* candidate, size_t length, const std::string& name, const std::wstring& wide)
{
    if ((length == 1 && candidate[0] == '.') || (length == 2 && candidate[0] == '.' && candidate[1] == '.')) {
        return false;
    }
    if (IsAscii(candidate, length)) {
        if (length != wide.size()) return false;
        if (length != name.size()) return PlatformNamesEqual(PlatformUtf8ToWide(std::string(candidate, length)), wide);
        for (size_t i = 0; i < length; ++i) {
            if (Upper(static_cast<unsigned char>(candidate[i])) != Upper(wide[i])) return false;
        }
        return true;
    }
    return PlatformNamesEqual(PlatformUtf8ToWide(std::string(candidate, length)), wide);
}

// The names in the open folder fd that equal name without regard to case;
// the Win32 error when it cannot be listed.
DWORD FindCaselessIn(int fd, const std::string& name, std::vector<std::string>& found)
{
    const std::wstring wide = PlatformUtf8ToWide(name);
    return iWin32ForEachName(fd, [&](const char* candidate, size_t length) {
        iWin32CountListedName();
        if (CaselessEqual(candidate, length, name, wide)) found.emplace_back(candidate, length);
    });
}

// The on-disk names in folder that equal name without regard to case (none,
// and folderMissing, when the folder is missing as written); the Win32 error
// when it cannot be listed.
DWORD FindCaseless(const std::string& folder, const std::string& name, std::vector<std::string>& found,
                   bool& folderMissing)
{
    folderMissing = false;
    if (iWin32FindCaselessByPath(folder, name, found)) {
        return ERROR_SUCCESS;
    }
    iWin32Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    folderMissing = !fd.IsOpen() && IsMissing(errno);
    if (!fd.IsOpen()) {
        return folderMissing ? ERROR_SUCCESS : LookupError(errno);
    }
    const DWORD status = FindCaselessIn(fd.Get(), name, found);
    if (status == ERROR_SUCCESS) {
        iWin32NoteMissByPath(folder, fd);
    }
    return status;
}

// Picks name out of the names found for it without regard to case: the
// exact name wins, else the one that differs only in case. The name stays as
// written when there is none.
DWORD ChooseCaseless(const std::vector<std::string>& found, std::string& name, bool& missing)
{
    missing = false;
    if (std::find(found.begin(), found.end(), name) != found.end()) {
        return ERROR_SUCCESS;
    }
    if (found.size() > 1) {
        // Names that Windows could not tell apart: none is taken.
        return ERROR_CANT_RESOLVE_FILENAME;
    }
    missing = found.empty();
    if (!missing) {
        name = found.front();
    }
    return ERROR_SUCCESS;
}

// Finds one component in folder: its name as written or the one name that
// differs from it only in case. The name stays as written when there is none.
DWORD ResolveComponent(const std::string& folder, std::string& name, bool& missing)
{
    struct stat st;
    missing = false;
    if (::lstat(JoinLinux(folder, name).c_str(), &st) == 0) {
        return ERROR_SUCCESS;
    }
    if (!IsMissing(errno)) {
        return LookupError(errno);
    }
    std::vector<std::string> found;
    bool folderMissing = false;
    DWORD status = FindCaseless(folder, name, found, folderMissing);
    return status != ERROR_SUCCESS ? status : ChooseCaseless(found, name, missing);
}

// The folder of the last component does not open as written: when its own
// folder opens and holds no name for it in another letter case, the path's
// folder is missing (a name under a new file or folder); handled is false
// otherwise, and the components are looked up one by one.
DWORD ResolveMissingFolder(PlatformMappedPath& mapped, const std::string& folder, bool& handled)
{
    const size_t slash = folder.rfind('/');
    if (slash == std::string::npos || slash < mapped.rootLength) {
        return ERROR_SUCCESS;
    }
    const std::string above = slash == 0 ? std::string("/") : folder.substr(0, slash);
    const std::string name = folder.substr(slash + 1);
    std::vector<std::string> found;
    bool aboveMissing = false;
    DWORD status = FindCaseless(above, name, found, aboveMissing);
    if (status != ERROR_SUCCESS || aboveMissing) {
        return status;
    }
    // The name as written is there but opens as no folder, or there is none.
    const bool asWritten = std::find(found.begin(), found.end(), name) != found.end();
    if (found.empty()) {
        iWin32NoteMissingFolder(above, name);
    }
    if (asWritten || found.empty()) {
        handled = true;
        mapped.caseResolved = true;
        mapped.parentMissing = true;
    }
    return ERROR_SUCCESS;
}

// The usual miss: the folder exists as written and only the last name is
// not there so. The folder's listing alone decides it (no walk over the
// components before); handled is false when the folder itself is missing
// as written.
DWORD ResolveLastComponent(PlatformMappedPath& mapped, bool& handled)
{
    handled = false;
    const size_t slash = mapped.path.rfind('/');
    if (slash == std::string::npos || slash < mapped.rootLength) {
        return ERROR_SUCCESS;
    }
    const std::string folder = slash == 0 ? std::string("/") : mapped.path.substr(0, slash);
    std::string name = mapped.path.substr(slash + 1);
    std::vector<std::string> found;
    bool folderMissing = false;
    DWORD status = FindCaseless(folder, name, found, folderMissing);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (folderMissing) {
        return ResolveMissingFolder(mapped, folder, handled);
    }
    handled = true;
    bool missing = false;
    status = ChooseCaseless(found, name, missing);
    if (status == ERROR_SUCCESS) {
        mapped.caseResolved = true;
        mapped.parentMissing = false;
        mapped.path = JoinLinux(folder, name);
    }
    return status;
}

// Whether a component before the last leads to a folder.
DWORD RequireFolder(const std::string& path, bool& parentMissing)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        parentMissing = !S_ISDIR(st.st_mode);
        return ERROR_SUCCESS;
    }
    if (!IsMissing(errno)) {
        return LookupError(errno);
    }
    parentMissing = true;
    return ERROR_SUCCESS;
}

// A share is dead when its folder is missing or no folder, or when it is
// marked as a mount point and the folder lies on its parent's device
// (nothing is mounted): ERROR_BAD_NETPATH, as for a server that is down.
DWORD ShareReachable(const PlatformMappedPath& mapped)
{
    if (!mapped.onShare || mapped.rootLength == 0) {
        return ERROR_SUCCESS;
    }
    const std::string folder = mapped.path.substr(0, mapped.rootLength);
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0) {
        return IsMissing(errno) ? ERROR_BAD_NETPATH : LookupError(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        return ERROR_BAD_NETPATH;
    }
    if (!mapped.shareMountPoint) {
        return ERROR_SUCCESS;
    }
    size_t slash = folder.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : folder.substr(0, slash);
    struct stat up;
    if (::stat(parent.c_str(), &up) != 0) {
        return LookupError(errno);
    }
    return st.st_dev == up.st_dev ? ERROR_BAD_NETPATH : ERROR_SUCCESS;
}

// A plain share path, "\\server\share" and the rest ("/" separating too),
// read in place without a copy; false for every other form (a device, a
// long-path prefix, a server or share left empty), which the parser reads.
bool ReadSharePath(LPCWSTR input, std::wstring_view& server, std::wstring_view& share, std::wstring_view& rest)
{
    const PlatformPathSyntax file = PlatformPathSyntax::File;
    if (!IsSeparator(input[0], file) || !IsSeparator(input[1], file)) {
        return false;
    }
    if ((input[2] == L'?' || input[2] == L'.') && IsSeparator(input[3], file)) {
        return false;
    }
    const std::wstring_view text(input);
    const size_t serverEnd = NameEnd(text, 2, file);
    if (serverEnd == 2 || serverEnd == text.size()) {
        return false;
    }
    const size_t shareEnd = NameEnd(text, serverEnd + 1, file);
    if (shareEnd == serverEnd + 1) {
        return false;
    }
    server = text.substr(2, serverEnd - 2);
    share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    rest = text.substr(shareEnd);
    return true;
}

// The components below the root's folder, which mapped.path holds.
DWORD MapBelowRoot(std::wstring_view rest, PlatformMappedPath& mapped)
{
    mapped.rootLength = mapped.path.size();
    // A share marked as a mount point is looked at by every call (two
    // look-ups); any other share only once a name on it is missing.
    if (mapped.shareMountPoint) {
        const DWORD status = ShareReachable(mapped);
        if (status != ERROR_SUCCESS) {
            return status;
        }
    }
    // Room for the rest as ASCII text, which it mostly is.
    mapped.path.reserve(mapped.path.size() + rest.size() + 1);
    return AppendComponents(rest, mapped);
}

}  // namespace

void iWin32CountListedName() { listedNames.fetch_add(1, std::memory_order_relaxed); }

unsigned long long PlatformCaseListedNames() { return listedNames.load(std::memory_order_relaxed); }

DWORD iWin32ResolveCaseInHeld(iWin32FileObject& folderObject, int folder, std::string& name, bool& missing)
{
    std::lock_guard<std::mutex> guard(folderObject.namesLock);
    if (folderObject.names == nullptr && !folderObject.namesGivenUp) {
        // A folder the process already watches serves from the first miss;
        // another is watched from the second.
        if (++folderObject.namesMissed >= 2) {
            folderObject.names = iWin32FolderNames::Watch(folder);
            folderObject.namesGivenUp = folderObject.names == nullptr;
        } else {
            folderObject.names = iWin32FolderNames::Watched(folder);
        }
    }
    if (folderObject.names != nullptr) {
        std::vector<std::string> found;
        if (folderObject.names->FindCaseless(name, found)) {
            return ChooseCaseless(found, name, missing);
        }
        folderObject.names.reset();
        folderObject.namesGivenUp = true;
    }
    return iWin32ResolveCaseIn(folder, name, missing);
}

namespace {

// The names in an open folder that equal name without regard to case, from
// the names its handle object keeps (watched from this first question on),
// else from a listing.
DWORD HeldCaseless(iWin32FileObject* folderObject, int folder, const std::string& name,
                   std::vector<std::string>& found)
{
    if (folderObject != nullptr) {
        std::lock_guard<std::mutex> guard(folderObject->namesLock);
        if (folderObject->names == nullptr && !folderObject->namesGivenUp) {
            folderObject->names = iWin32FolderNames::Watch(folder);
            folderObject->namesGivenUp = folderObject->names == nullptr;
        }
        if (folderObject->names != nullptr) {
            if (folderObject->names->FindCaseless(name, found)) {
                return ERROR_SUCCESS;
            }
            found.clear();
            folderObject->names.reset();
            folderObject->namesGivenUp = true;
        }
    }
    iWin32Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.IsOpen()) {
        return LookupError(errno);
    }
    return FindCaselessIn(listing.Get(), name, found);
}

// The same for a path's last component, in the path's folder.
DWORD PathCaseless(LPCWSTR path, std::vector<std::string>& found)
{
    PlatformMappedPath mapped;
    DWORD status = PlatformMapPathAsWritten(path, mapped);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    const size_t slash = mapped.path.rfind('/');
    if (mapped.isDevice || mapped.isRoot || slash == std::string::npos || slash < mapped.rootLength) {
        return ERROR_INVALID_PARAMETER;
    }
    return iWin32CaselessNamesOf(nullptr, {AT_FDCWD, std::move(mapped.path)}, found);
}

}  // namespace

DWORD iWin32CaselessNamesOf(iWin32FileObject* folderObject, const iWin32Name& name, std::vector<std::string>& found)
{
    if (name.folder != AT_FDCWD) {
        return HeldCaseless(folderObject, name.folder, name.name, found);
    }
    const size_t slash = name.name.rfind('/');
    if (slash == std::string::npos) {
        return ERROR_INVALID_PARAMETER;
    }
    const std::string folder = slash == 0 ? std::string("/") : name.name.substr(0, slash);
    bool folderMissing = false;
    const DWORD status = FindCaseless(folder, name.name.substr(slash + 1), found, folderMissing);
    return status == ERROR_SUCCESS && folderMissing ? ERROR_PATH_NOT_FOUND : status;
}

DWORD PlatformCaselessNamesAt(HANDLE folder, LPCWSTR name, LPWSTR names, DWORD length)
{
    if (name == nullptr || names == nullptr || length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<std::string> found;
    DWORD status = ERROR_SUCCESS;
    if (folder != nullptr) {
        iWin32Name inFolder;
        std::shared_ptr<iWin32FileObject> folderObject;
        if (!iWin32NameIn(folder, name, inFolder, folderObject)) {
            return 0;
        }
        status = iWin32CaselessNamesOf(folderObject.get(), inFolder, found);
    } else {
        status = PathCaseless(name, found);
    }
    if (status == ERROR_SUCCESS && found.empty()) {
        status = ERROR_FILE_NOT_FOUND;
    }
    std::wstring text;
    for (const std::string& each : found) {
        text += PlatformUtf8ToWide(each);
        text += L'\0';
    }
    if (status == ERROR_SUCCESS && text.size() + 1 > length) {
        status = ERROR_INSUFFICIENT_BUFFER;
    }
    if (status != ERROR_SUCCESS) {
        SetLastError(status);
        return 0;
    }
    text.copy(names, text.size());
    names[text.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(found.size());
}

BOOL PlatformFolderNamesWatched(HANDLE folder)
{
    if (folder == nullptr) {
        return FALSE;
    }
    std::shared_ptr<iWin32FileObject> object = PlatformReferenceHandleAs<iWin32FileObject>(folder);
    if (!object) {
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(object->namesLock);
    return object->names != nullptr ? TRUE : FALSE;
}

DWORD iWin32ResolveCaseIn(int folder, std::string& name, bool& missing)
{
    iWin32Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.IsOpen()) {
        return LookupError(errno);
    }
    std::vector<std::string> found;
    DWORD status = FindCaselessIn(listing.Get(), name, found);
    return status != ERROR_SUCCESS ? status : ChooseCaseless(found, name, missing);
}

std::wstring PlatformFullPathText(const std::wstring& input, DWORD* error)
{
    PlatformWindowsPath parsed = PlatformParseWindowsPath(input);
    if (parsed.longPrefix) {
        std::wstring kept = input;
        for (wchar_t& c : kept) {
            c = c == L'/' ? L'\\' : c;
        }
        return kept;
    }
    if (parsed.kind == PlatformPathKind::Unc && !parsed.serverEnded) {
        return parsed.root;
    }
    std::wstring root = parsed.kind == PlatformPathKind::Rooted ? std::wstring() : parsed.root;
    std::wstring rest = parsed.rest;
    bool trailing = !rest.empty() && rest.back() == L'\\';
    if (parsed.kind == PlatformPathKind::Relative) {
        std::string folder;
        DWORD status = ERROR_SUCCESS;
        if (!CurrentDirectory(folder, status) && !FormerDirectory(folder)) {
            if (error != nullptr) {
                *error = status;
            }
            return std::wstring();
        }
        rest = PlatformWindowsFormOfLinuxPath(folder) + L"\\" + rest;
    }
    std::vector<std::wstring> parts;
    ForEachComponent(rest, [&](size_t start, size_t end) {
        if (IsDotDot(rest, start, end)) {
            if (!parts.empty()) {
                parts.pop_back();
            }
        } else if (!IsDot(rest, start, end)) {
            parts.push_back(rest.substr(start, end - start));
        }
        return true;
    });
    std::wstring out = root;
    for (const std::wstring& part : parts) {
        out += L"\\" + part;
    }
    if (parts.empty() || trailing) {
        out += L"\\";
    }
    // A share root without anything after it keeps its form without a separator.
    if (parts.empty() && !trailing && parsed.kind == PlatformPathKind::Unc) {
        out.pop_back();
    }
    return out;
}

DWORD PlatformMapPathAsWritten(LPCWSTR input, PlatformMappedPath& mapped)
{
    mapped = PlatformMappedPath();
    if (input == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    if (*input == L'\0') {
        return ERROR_PATH_NOT_FOUND;
    }
    // The share paths every file call of a task maps are read in place.
    std::wstring_view server, share, rest;
    if (ReadSharePath(input, server, share, rest)) {
        const DWORD status = ShareRootFolder(server, share, rest.size(), mapped);
        return status != ERROR_SUCCESS ? status : MapBelowRoot(rest, mapped);
    }
    PlatformWindowsPath parsed = PlatformParseWindowsPath(input);
    if (parsed.kind == PlatformPathKind::Device && parsed.drive == 0) {
        return MapDevice(parsed, mapped);
    }
    if (parsed.kind == PlatformPathKind::Device) {
        // \\.\X: is drive X.
        parsed.kind = PlatformPathKind::Drive;
        parsed.rest = parsed.rest.substr(3);
    }
    const DWORD status = RootFolder(parsed, mapped);
    return status != ERROR_SUCCESS ? status : MapBelowRoot(parsed.rest, mapped);
}

DWORD PlatformResolvePathCase(PlatformMappedPath& mapped)
{
    if (mapped.isDevice || mapped.caseResolved) {
        return ERROR_SUCCESS;
    }
    if (!mapped.isRoot && !mapped.shareMountPoint && iWin32BeneathMissingFolder(mapped.path)) {
        // What the walk would find: the components as written, one of them
        // a missing folder (the folder above it exists as written, so the
        // share is there).
        mapped.caseResolved = true;
        mapped.parentMissing = true;
        return ERROR_SUCCESS;
    }
    if (!mapped.isRoot) {
        // A folder that opens lies on a share that is there (a share marked
        // as a mount point was looked at when the path was mapped).
        bool handled = false;
        DWORD status = ResolveLastComponent(mapped, handled);
        if (status != ERROR_SUCCESS || handled) {
            return status;
        }
    }
    // A name missing on a share may be a share that is down.
    DWORD reachable = ShareReachable(mapped);
    if (reachable != ERROR_SUCCESS || mapped.isRoot) {
        return reachable;
    }
    const std::string written = mapped.path;
    std::string current = written.substr(0, mapped.rootLength);
    mapped.caseResolved = true;
    mapped.parentMissing = false;
    size_t at = mapped.rootLength;
    while (at < written.size()) {
        size_t end = written.find('/', at + 1);
        end = end == std::string::npos ? written.size() : end;
        std::string name = written.substr(at + 1, end - at - 1);
        bool last = end == written.size();
        if (!mapped.parentMissing) {
            bool missing = false;
            DWORD status = ResolveComponent(current.empty() ? "/" : current, name, missing);
            if (status != ERROR_SUCCESS) {
                return status;
            }
            mapped.parentMissing = missing && !last;
            if (mapped.parentMissing && written.compare(0, current.size(), current) == 0) {
                iWin32NoteMissingFolder(current.empty() ? "/" : current, name);
            }
        }
        current = JoinLinux(current.empty() ? "/" : current, name);
        if (!last && !mapped.parentMissing) {
            DWORD status = RequireFolder(current, mapped.parentMissing);
            if (status != ERROR_SUCCESS) {
                return status;
            }
        }
        at = end;
    }
    mapped.path = current;
    return ERROR_SUCCESS;
}

DWORD PlatformMapPath(LPCWSTR input, PlatformMappedPath& mapped)
{
    DWORD status = PlatformMapPathAsWritten(input, mapped);
    if (status != ERROR_SUCCESS || mapped.isDevice || mapped.isRoot) {
        return status;
    }
    struct stat st;
    if (::lstat(mapped.path.c_str(), &st) == 0) {
        return ERROR_SUCCESS;
    }
    if (!IsMissing(errno)) {
        return LookupError(errno);
    }
    return PlatformResolvePathCase(mapped);
}
