#include "win32/Win32PathMap.h"

#include <dirent.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <atomic>
#include <cwctype>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Process.h"

namespace {

std::atomic<unsigned long> g_generation{1};

struct TableSlot {
    std::mutex mutex;
    std::shared_ptr<PlatformShareTable> table;
    bool installed = false;
};

// Never destroyed: files may be opened from static destructors.
TableSlot& Slot()
{
    static TableSlot* slot = new TableSlot();
    return *slot;
}

locale_t CaseLocale()
{
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix)
{
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

std::wstring Backslashed(const std::wstring& path)
{
    std::wstring out = path;
    for (wchar_t& c : out) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return out;
}

std::vector<std::wstring> SplitComponents(const std::wstring& rest)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(L'\\', start);
        if (end == std::wstring::npos) {
            end = rest.size();
        }
        if (end > start) {
            parts.push_back(rest.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    if (::getcwd(buffer, sizeof(buffer)) == nullptr) {
        return "/";
    }
    return buffer;
}

std::string Join(const std::string& folder, const std::string& name)
{
    return folder == "/" ? "/" + name : folder + "/" + name;
}

std::string CleanDirectory(std::string directory)
{
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

// The on-disk names in folder that equal name without regard to case.
std::vector<std::string> FindCaseless(const std::string& folder, const std::wstring& name)
{
    std::vector<std::string> found;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return found;
    }
    while (struct dirent* entry = ::readdir(dir)) {
        std::string candidate = entry->d_name;
        if (candidate == "." || candidate == "..") {
            continue;
        }
        if (PlatformNamesEqual(PlatformUtf8ToWide(candidate), name)) {
            found.push_back(candidate);
        }
    }
    ::closedir(dir);
    return found;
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

// "." and ".." resolved against the components before them; false when a
// ".." climbs above the first.
bool Resolve(const std::vector<std::wstring>& raw, std::vector<std::wstring>& out, bool clamp)
{
    for (const std::wstring& part : raw) {
        if (part == L".") {
            continue;
        }
        if (part == L"..") {
            if (out.empty()) {
                if (clamp) {
                    continue;
                }
                return false;
            }
            out.pop_back();
            continue;
        }
        out.push_back(part);
    }
    return true;
}

}  // namespace

PlatformShareTable::~PlatformShareTable() = default;

PlatformMemoryShareTable::PlatformMemoryShareTable(PlatformShareTableData data) : m_data(std::move(data)) {}

DWORD PlatformMemoryShareTable::Read(PlatformShareTableData& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    data = m_data;
    return ERROR_SUCCESS;
}

void PlatformMemoryShareTable::Set(PlatformShareTableData data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = std::move(data);
    ++g_generation;
}

unsigned long PlatformShareTableGeneration() { return g_generation.load(); }

std::shared_ptr<PlatformShareTable> PlatformSetShareTable(std::shared_ptr<PlatformShareTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.installed = true;
    std::swap(slot.table, table);
    ++g_generation;
    return table;
}

void PlatformSetDefaultShareTable(std::shared_ptr<PlatformShareTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.installed) {
        slot.installed = true;
        slot.table = std::move(table);
        ++g_generation;
    }
}

DWORD PlatformReadShareTable(PlatformShareTableData& data)
{
    std::shared_ptr<PlatformShareTable> table;
    {
        TableSlot& slot = Slot();
        std::lock_guard<std::mutex> lock(slot.mutex);
        table = slot.table;
    }
    data = PlatformShareTableData();
    return table ? table->Read(data) : ERROR_SUCCESS;
}

std::wstring PlatformUpperCase(const std::wstring& text)
{
    std::wstring out = text;
    locale_t locale = CaseLocale();
    for (wchar_t& c : out) {
        c = static_cast<wchar_t>(locale ? towupper_l(static_cast<wint_t>(c), locale)
                                        : std::towupper(static_cast<wint_t>(c)));
    }
    return out;
}

bool PlatformNamesEqual(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && PlatformUpperCase(a) == PlatformUpperCase(b);
}

bool PlatformIsThisComputer(const std::wstring& server)
{
    std::wstring upper = PlatformUpperCase(server);
    if (upper.empty()) {
        return false;
    }
    if (upper == L"LOCALHOST" || upper == L"127.0.0.1") {
        return true;
    }
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &size) && upper == PlatformUpperCase(name)) {
        return true;
    }
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) == 0) {
        std::wstring full = PlatformUpperCase(PlatformUtf8ToWide(host));
        if (upper == full || upper == full.substr(0, full.find(L'.'))) {
            return true;
        }
    }
    return false;
}

std::wstring PlatformWindowsFormOfLinuxPath(const std::string& linuxPath)
{
    return Backslashed(PlatformUtf8ToWide(linuxPath));
}

std::wstring PlatformFullPathText(const std::wstring& input)
{
    std::wstring path = Backslashed(input);
    if (StartsWith(path, L"\\\\?\\")) {
        return path;
    }
    bool trailing = !path.empty() && path.back() == L'\\';
    std::wstring root;
    std::wstring rest;
    if (StartsWith(path, L"\\\\.\\")) {
        root = L"\\\\.";
        rest = path.substr(3);
    } else if (StartsWith(path, L"\\\\")) {
        size_t serverEnd = path.find(L'\\', 2);
        if (serverEnd == std::wstring::npos) {
            return path;
        }
        size_t shareEnd = path.find(L'\\', serverEnd + 1);
        if (shareEnd == std::wstring::npos) {
            return path;
        }
        root = path.substr(0, shareEnd);
        rest = path.substr(shareEnd);
    } else if (path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]))) {
        root = path.substr(0, 2);
        rest = path.substr(2);
    } else if (!path.empty() && path[0] == L'\\') {
        rest = path;
    } else {
        rest = PlatformWindowsFormOfLinuxPath(CurrentDirectory()) + L"\\" + path;
    }
    std::vector<std::wstring> parts;
    Resolve(SplitComponents(rest), parts, true);
    std::wstring out = root;
    for (const std::wstring& part : parts) {
        out += L"\\" + part;
    }
    if (parts.empty() || trailing) {
        out += L"\\";
    }
    // A share root without anything after it keeps its form without a separator.
    if (parts.empty() && !trailing && StartsWith(root, L"\\\\") && root != L"\\\\.") {
        out.pop_back();
    }
    return out;
}

DWORD PlatformMapPath(LPCWSTR input, PlatformMappedPath& mapped)
{
    mapped = PlatformMappedPath();
    if (input == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path = Backslashed(input);
    if (path.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (StartsWith(path, L"\\\\?\\UNC\\")) {
        path = L"\\\\" + path.substr(8);
    } else if (StartsWith(path, L"\\\\?\\")) {
        path = path.substr(4);
    } else if (StartsWith(path, L"\\\\.\\")) {
        std::wstring name = path.substr(4);
        bool drive = name.size() >= 2 && name[1] == L':' && std::iswalpha(static_cast<wint_t>(name[0]));
        if (!drive) {
            while (!name.empty() && name.back() == L'\\') {
                name.pop_back();
            }
            std::wstring upper = PlatformUpperCase(name);
            PlatformShareTableData table;
            PlatformReadShareTable(table);
            auto found = table.devices.find(upper);
            if (found != table.devices.end()) {
                mapped.path = found->second;
            } else if (!DefaultDevice(upper, mapped.path)) {
                return ERROR_FILE_NOT_FOUND;
            }
            mapped.isDevice = true;
            return ERROR_SUCCESS;
        }
        path = name;
    }

    std::string root;
    std::wstring rest;
    if (StartsWith(path, L"\\\\")) {
        size_t serverEnd = path.find(L'\\', 2);
        if (serverEnd == std::wstring::npos || serverEnd == 2) {
            return ERROR_BAD_NETPATH;
        }
        size_t shareEnd = path.find(L'\\', serverEnd + 1);
        std::wstring server = path.substr(2, serverEnd - 2);
        std::wstring share = path.substr(serverEnd + 1, shareEnd == std::wstring::npos
                                                            ? std::wstring::npos
                                                            : shareEnd - serverEnd - 1);
        if (share.empty()) {
            return ERROR_BAD_NETPATH;
        }
        PlatformShareTableData table;
        DWORD status = PlatformReadShareTable(table);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        const PlatformShare* found = nullptr;
        PlatformShare administrative;
        if (PlatformIsThisComputer(server)) {
            found = FindShare(table.localShares, share);
            // X$ is the root of drive X, as on Windows.
            if (found == nullptr && share.size() == 2 && share[1] == L'$') {
                auto drive = table.drives.find(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(share[0]))));
                if (drive != table.drives.end()) {
                    administrative = {share, drive->second, L""};
                    found = &administrative;
                }
            }
        } else {
            auto shares = table.remoteShares.find(PlatformUpperCase(server));
            if (shares == table.remoteShares.end()) {
                return ERROR_BAD_NETPATH;
            }
            found = FindShare(shares->second, share);
        }
        if (found == nullptr || found->directory.empty() || found->directory[0] != '/') {
            return ERROR_BAD_NET_NAME;
        }
        root = CleanDirectory(found->directory);
        rest = shareEnd == std::wstring::npos ? std::wstring() : path.substr(shareEnd);
    } else if (path.size() >= 2 && path[1] == L':' && std::iswalpha(static_cast<wint_t>(path[0]))) {
        PlatformShareTableData table;
        DWORD status = PlatformReadShareTable(table);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        auto drive = table.drives.find(static_cast<wchar_t>(std::towupper(static_cast<wint_t>(path[0]))));
        if (drive == table.drives.end() || drive->second.empty() || drive->second[0] != '/') {
            return ERROR_PATH_NOT_FOUND;
        }
        root = CleanDirectory(drive->second);
        rest = path.substr(2);
    } else if (path[0] == L'\\') {
        root = "/";
        rest = path;
    } else {
        root = "/";
        rest = PlatformWindowsFormOfLinuxPath(CurrentDirectory()) + L"\\" + path;
    }

    std::vector<std::wstring> parts;
    if (!Resolve(SplitComponents(rest), parts, false)) {
        return ERROR_BAD_PATHNAME;
    }
    mapped.isRoot = parts.empty();
    std::string current = root;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string name = PlatformWideToUtf8(parts[i]);
        bool last = i + 1 == parts.size();
        if (!mapped.parentMissing) {
            struct stat st;
            if (::lstat(Join(current, name).c_str(), &st) != 0 && errno == ENOENT) {
                std::vector<std::string> found = FindCaseless(current, parts[i]);
                if (found.size() > 1) {
                    // Names that Windows could not tell apart: none is taken.
                    return ERROR_CANT_RESOLVE_FILENAME;
                }
                if (!found.empty()) {
                    name = found.front();
                } else if (!last) {
                    mapped.parentMissing = true;
                }
            }
            if (!last && !mapped.parentMissing &&
                (::stat(Join(current, name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) {
                mapped.parentMissing = true;
            }
        }
        current = Join(current, name);
    }
    mapped.path = current;
    return ERROR_SUCCESS;
}
