#include "private/iWin32FolderNames.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

namespace {

const uint32_t kNotices = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

// Folders watched, and their names kept, at most: each watch is a kernel
// object counted against the user's limit, each name about 100 bytes.
const size_t kFoldersKept = 1024;
const size_t kNamesKept = 262144;
// A folder nobody asked about for this long is let go of (a long-running
// program keeps no names of a task long done, and no watch that fills the
// queue with notices nobody reads).
const std::chrono::seconds kIdleKept(300);

// File systems whose every change is made by this kernel, so that inotify
// reports it.
bool IsWatchable(int folder)
{
    struct statfs fs;
    if (::fstatfs(folder, &fs) != 0) {
        return false;
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// The upper case of a name (Windows name comparison), as UTF-8. An ASCII
// name is its own UTF-8 and wide text, and its upper case changes a to z
// only: it is made in place, without the two conversions (several names a
// restored file, from the notices of its temporary name and its rename).
std::string Key(const char* name, size_t length)
{
    std::string key(name, length);
    for (char& c : key) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return PlatformWideToUtf8(PlatformUpperCase(PlatformUtf8ToWide(std::string(name, length))));
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - ('a' - 'A'));
        }
    }
    return key;
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

// One watched folder: its names by their upper case.
struct iWin32FolderNames::Table {
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool listed = false;  // false after a lost notice: listed again when next asked
    bool gone = false;    // no longer watched
    std::unordered_multimap<std::string, std::string> names;
    std::list<std::shared_ptr<Table>>::iterator place;  // in the registry's order of use
    std::chrono::steady_clock::time_point lastAsked = std::chrono::steady_clock::now();

    bool List(int folder);
    void Add(const std::string& name);
    void Remove(const std::string& name);
};

namespace {

// The process's watches: one inotify instance, the watched folders' tables
// by identity and by watch, the most recently asked about first. Under its
// lock.
struct Registry {
    std::mutex lock;
    DWORD process = 0;  // the process that made the instance (not a child after fork)
    iWin32Descriptor notices;
    std::list<std::shared_ptr<iWin32FolderNames::Table>> used;
    std::map<std::pair<dev_t, ino_t>, iWin32FolderNames::Table*> byIdentity;
    std::unordered_map<int, iWin32FolderNames::Table*> byWatch;
    size_t names = 0;

    // Takes the instance made here, or makes one; false when inotify refuses.
    bool Open();
    // In a child after fork: forgets the parent's instance and folders.
    void LeaveParent();
    // Forgets every folder and closes the instance.
    void Close();
    // Applies every notice queued so far.
    void Catch();
    void Apply(const struct inotify_event& notice);
    void Forget(iWin32FolderNames::Table& table);
    void Use(iWin32FolderNames::Table& table)
    {
        table.lastAsked = std::chrono::steady_clock::now();
        used.splice(used.begin(), used, table.place);
    }
    // Lets go of the least recently used folders no object holds beyond the
    // bounds, and of those idle too long.
    void Trim();
};

Registry& Watches()
{
    static Registry* registry = new Registry;  // used until the process ends
    return *registry;
}

bool Registry::Open()
{
    LeaveParent();
    if (!notices.IsOpen()) {
        notices.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        process = GetCurrentProcessId();
    }
    return notices.IsOpen();
}

void Registry::LeaveParent()
{
    if (!notices.IsOpen() || process == GetCurrentProcessId()) {
        return;
    }
    // A child after fork shares its parent's instance, whose notices are
    // the parent's to read: it lets go of the parent's folders (listed again
    // here when asked) and makes its own.
    Close();
}

void Registry::Close()
{
    while (!used.empty()) {
        Forget(*used.back());
    }
    notices.Reset();
}

void Registry::Forget(iWin32FolderNames::Table& table)
{
    table.gone = true;
    names -= table.names.size();
    table.names.clear();
    byIdentity.erase({table.device, table.inode});
    byWatch.erase(table.watch);
    used.erase(table.place);  // last: it may hold the table
}

void Registry::Trim()
{
    const auto idleSince = std::chrono::steady_clock::now() - kIdleKept;
    auto at = used.end();
    while (at != used.begin()) {
        --at;
        iWin32FolderNames::Table& table = **at;
        const bool over = used.size() > kFoldersKept || names > kNamesKept;
        if (!over && table.lastAsked >= idleSince) {
            return;  // the rest was used later
        }
        if (at->use_count() > 1) {
            continue;
        }
        at = std::next(at);
        ::inotify_rm_watch(notices.Get(), table.watch);
        Forget(table);
    }
}

void Registry::Apply(const struct inotify_event& notice)
{
    if (notice.mask & IN_Q_OVERFLOW) {
        // Some notices are lost: every folder is listed again when asked.
        for (const auto& table : used) {
            names -= table->names.size();
            table->names.clear();
            table->listed = false;
        }
        return;
    }
    auto watched = byWatch.find(notice.wd);
    if (watched == byWatch.end()) {
        return;  // a watch let go of
    }
    iWin32FolderNames::Table& table = *watched->second;
    if (notice.mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
        Forget(table);
        return;
    }
    if (!table.listed) {
        return;
    }
    const size_t before = table.names.size();
    const std::string name(notice.name);
    if (notice.mask & (IN_CREATE | IN_MOVED_TO)) {
        table.Add(name);
    } else if (notice.mask & (IN_DELETE | IN_MOVED_FROM)) {
        table.Remove(name);
    }
    names = names - before + table.names.size();
}

void Registry::Catch()
{
    LeaveParent();
    if (!notices.IsOpen()) {
        return;
    }
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(notices.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) {
                // The notices cannot be read: no folder's names can be
                // trusted; the next watch makes a new instance.
                Close();
            }
            return;  // EAGAIN: nothing more queued
        }
        for (ssize_t at = 0; at < got;) {
            const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + notice->len);
            Apply(*notice);
        }
        // A read that left room took everything queued before it.
        if (static_cast<size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
            return;
        }
    }
}

}  // namespace

bool iWin32FolderNames::Table::List(int folder)
{
    Registry& registry = Watches();
    registry.names -= names.size();
    names.clear();
    iWin32Descriptor listing(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.IsOpen()) {
        return false;
    }
    DWORD status = iWin32ForEachName(listing.Get(), [&](const char* name, size_t length) {
        iWin32CountListedName();
        std::string text(name, length);
        if (!IsDots(text)) {
            names.emplace(Key(name, length), std::move(text));
        }
    });
    registry.names += names.size();
    listed = status == 0;
    return listed;
}

void iWin32FolderNames::Table::Add(const std::string& name)
{
    std::string key = Key(name.data(), name.size());
    auto same = names.equal_range(key);
    if (std::none_of(same.first, same.second, [&name](const auto& entry) { return entry.second == name; })) {
        names.emplace(std::move(key), name);
    }
}

void iWin32FolderNames::Table::Remove(const std::string& name)
{
    auto same = names.equal_range(Key(name.data(), name.size()));
    for (auto entry = same.first; entry != same.second; ++entry) {
        if (entry->second == name) {
            names.erase(entry);
            return;
        }
    }
}

iWin32FolderNames::iWin32FolderNames(int folder, std::shared_ptr<Table> table)
    : m_folder(folder), m_table(std::move(table))
{
}

iWin32FolderNames::~iWin32FolderNames()
{
    Registry& registry = Watches();
    std::lock_guard<std::mutex> guard(registry.lock);
    m_table.reset();
    registry.Trim();
}

std::unique_ptr<iWin32FolderNames> iWin32FolderNames::Watch(int folder) { return Find(folder, true); }

std::unique_ptr<iWin32FolderNames> iWin32FolderNames::Watched(int folder) { return Find(folder, false); }

std::unique_ptr<iWin32FolderNames> iWin32FolderNames::Find(int folder, bool list)
{
    struct stat st;
    if (::fstat(folder, &st) != 0) {
        return nullptr;
    }
    Registry& registry = Watches();
    std::lock_guard<std::mutex> guard(registry.lock);
    // Notices first: a folder removed since, whose number the kernel gave
    // to this one, is let go of before the look-up by identity.
    registry.Catch();
    auto known = registry.byIdentity.find({st.st_dev, st.st_ino});
    if (known != registry.byIdentity.end()) {
        Table& table = *known->second;
        registry.Use(table);
        if (!table.listed && (!list || !table.List(folder))) {
            return nullptr;
        }
        return std::unique_ptr<iWin32FolderNames>(new iWin32FolderNames(folder, *table.place));
    }
    if (!list || !IsWatchable(folder) || !registry.Open()) {
        return nullptr;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const int watch = ::inotify_add_watch(registry.notices.Get(), self.c_str(), kNotices);
    if (watch < 0) {
        return nullptr;
    }
    auto table = std::make_shared<Table>();
    table->watch = watch;
    table->device = st.st_dev;
    table->inode = st.st_ino;
    registry.used.push_front(table);
    table->place = registry.used.begin();
    registry.byIdentity[{st.st_dev, st.st_ino}] = table.get();
    registry.byWatch[watch] = table.get();
    // Listed after the watch is set: a change between the two is both in
    // the listing and in the notices, and applying a notice says where a
    // name stands, so applying it again changes nothing.
    if (!table->List(folder)) {
        ::inotify_rm_watch(registry.notices.Get(), watch);
        registry.Forget(*table);
        return nullptr;
    }
    std::unique_ptr<iWin32FolderNames> names(new iWin32FolderNames(folder, std::move(table)));
    registry.Trim();
    return names;
}

bool iWin32FolderNames::FindCaseless(const std::string& name, std::vector<std::string>& found)
{
    Registry& registry = Watches();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.Catch();
    if (m_table->gone || (!m_table->listed && !m_table->List(m_folder))) {
        return false;
    }
    registry.Use(*m_table);
    if (IsDots(name)) {
        return true;
    }
    auto same = m_table->names.equal_range(Key(name.data(), name.size()));
    for (auto entry = same.first; entry != same.second; ++entry) {
        found.push_back(entry->second);
    }
    return true;
}

namespace {

// A folder path missed in lately, and its names once watched.
struct WatchedPath {
    std::string path;
    iWin32Descriptor folder;
    dev_t device = 0;
    ino_t inode = 0;
    std::unique_ptr<iWin32FolderNames> names;
    bool givenUp = false;  // not watchable: listed each time
};

// Each watched folder keeps a descriptor and an inotify instance open.
const size_t kPathsKept = 4;
const size_t kMissingFoldersKept = 4;

// A name missing in a folder looked up by path, and the text every path
// beneath it starts with.
struct MissingFolder {
    std::string folder;
    std::string name;
    std::string beneath;  // folder/name/
};

}  // namespace

struct PlatformMissingNameScope::Paths {
    std::list<WatchedPath> entries;    // the most recent first
    std::list<MissingFolder> missing;  // the most recent first
};

namespace {

// The scope of this thread, if one lives.
thread_local PlatformMissingNameScope::Paths* t_paths = nullptr;

std::list<WatchedPath>::iterator FindPath(std::list<WatchedPath>& entries, const std::string& folder)
{
    return std::find_if(entries.begin(), entries.end(),
                        [&folder](const WatchedPath& entry) { return entry.path == folder; });
}

}  // namespace

PlatformMissingNameScope::PlatformMissingNameScope()
{
    if (t_paths == nullptr) {
        m_paths = std::make_unique<Paths>();
        t_paths = m_paths.get();
    }
}

PlatformMissingNameScope::~PlatformMissingNameScope()
{
    if (m_paths != nullptr) {
        t_paths = nullptr;
    }
}

bool iWin32FindCaselessByPath(const std::string& folder, const std::string& name, std::vector<std::string>& found)
{
    if (t_paths == nullptr) {
        return false;
    }
    std::list<WatchedPath>& entries = t_paths->entries;
    auto entry = FindPath(entries, folder);
    if (entry == entries.end() || entry->names == nullptr) {
        return false;
    }
    struct stat st;
    const bool same = ::stat(folder.c_str(), &st) == 0 && st.st_dev == entry->device && st.st_ino == entry->inode;
    if (!same || !entry->names->FindCaseless(name, found)) {
        // Another folder at the path now, or no longer watched.
        found.clear();
        entries.erase(entry);
        return false;
    }
    entries.splice(entries.begin(), entries, entry);
    return true;
}

void iWin32NoteMissByPath(const std::string& folder, iWin32Descriptor& listed)
{
    if (t_paths == nullptr) {
        return;
    }
    std::list<WatchedPath>& entries = t_paths->entries;
    auto entry = FindPath(entries, folder);
    if (entry == entries.end()) {
        entries.emplace_front();
        entries.front().path = folder;
        if (entries.size() > kPathsKept) {
            entries.pop_back();
        }
        return;
    }
    entries.splice(entries.begin(), entries, entry);
    struct stat st;
    if (entry->givenUp || entry->names != nullptr || ::fstat(listed.Get(), &st) != 0) {
        return;
    }
    entry->names = iWin32FolderNames::Watch(listed.Get());
    entry->givenUp = entry->names == nullptr;
    if (entry->names != nullptr) {
        entry->folder = std::move(listed);
        entry->device = st.st_dev;
        entry->inode = st.st_ino;
    }
}

void iWin32NoteMissingFolder(const std::string& folder, const std::string& name)
{
    if (t_paths == nullptr) {
        return;
    }
    std::list<MissingFolder>& missing = t_paths->missing;
    const std::string beneath = (folder == "/" ? folder : folder + "/") + name + "/";
    auto entry = std::find_if(missing.begin(), missing.end(),
                              [&beneath](const MissingFolder& known) { return known.beneath == beneath; });
    if (entry != missing.end()) {
        missing.splice(missing.begin(), missing, entry);
        return;
    }
    missing.push_front(MissingFolder{folder, name, beneath});
    if (missing.size() > kMissingFoldersKept) {
        missing.pop_back();
    }
}

bool iWin32BeneathMissingFolder(const std::string& path)
{
    if (t_paths == nullptr) {
        return false;
    }
    std::list<MissingFolder>& missing = t_paths->missing;
    auto entry = std::find_if(missing.begin(), missing.end(), [&path](const MissingFolder& known) {
        return path.compare(0, known.beneath.size(), known.beneath) == 0;
    });
    if (entry == missing.end()) {
        return false;
    }
    std::vector<std::string> found;
    if (!iWin32FindCaselessByPath(entry->folder, entry->name, found) || !found.empty()) {
        // Not watched (yet or any more), or the name is there now.
        missing.erase(entry);
        return false;
    }
    missing.splice(missing.begin(), missing, entry);
    return true;
}
