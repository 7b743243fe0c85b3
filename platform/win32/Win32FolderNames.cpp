#include "private/iWin32FolderNames.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>

#include "private/iWin32FileSystem.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace {

const uint32_t kNotices = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ONLYDIR;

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

std::wstring Key(const char* name, size_t length)
{
    return PlatformUpperCase(PlatformUtf8ToWide(std::string(name, length)));
}

bool IsDots(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

std::unique_ptr<iWin32FolderNames> iWin32FolderNames::Watch(int folder)
{
    if (!IsWatchable(folder)) {
        return nullptr;
    }
    std::unique_ptr<iWin32FolderNames> names(new iWin32FolderNames(folder));
    names->m_notices.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!names->m_notices.IsOpen()) {
        return nullptr;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    if (::inotify_add_watch(names->m_notices.Get(), self.c_str(), kNotices) < 0) {
        return nullptr;
    }
    // Listed after the watch is set: a change between the two is both in
    // the listing and in the notices, and applying a notice says where a
    // name stands, so applying it again changes nothing.
    return names->List() ? std::move(names) : nullptr;
}

bool iWin32FolderNames::List()
{
    m_names.clear();
    iWin32Descriptor listing(::openat(m_folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.IsOpen()) {
        return false;
    }
    DWORD status = iWin32ForEachName(listing.Get(), [&](const char* name, size_t length) {
        iWin32CountListedName();
        std::string text(name, length);
        if (!IsDots(text)) {
            m_names[Key(name, length)].push_back(std::move(text));
        }
    });
    m_listed = status == 0;
    return m_listed;
}

void iWin32FolderNames::Add(const std::string& name)
{
    std::vector<std::string>& same = m_names[Key(name.data(), name.size())];
    if (std::find(same.begin(), same.end(), name) == same.end()) {
        same.push_back(name);
    }
}

void iWin32FolderNames::Remove(const std::string& name)
{
    auto entry = m_names.find(Key(name.data(), name.size()));
    if (entry == m_names.end()) {
        return;
    }
    std::vector<std::string>& same = entry->second;
    same.erase(std::remove(same.begin(), same.end(), name), same.end());
    if (same.empty()) {
        m_names.erase(entry);
    }
}

// Applies every notice queued so far; false when the watch is gone.
bool iWin32FolderNames::Catch()
{
    alignas(struct inotify_event) char buffer[16384];
    bool overflow = false;
    for (;;) {
        const ssize_t got = ::read(m_notices.Get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return false;
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* notice = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + notice->len);
            if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT)) {
                return false;
            }
            if (notice->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            const std::string name(notice->name);
            if (notice->mask & (IN_CREATE | IN_MOVED_TO)) {
                Add(name);
            } else if (notice->mask & (IN_DELETE | IN_MOVED_FROM)) {
                Remove(name);
            }
        }
        // A read that left room took everything queued before it.
        if (static_cast<size_t>(got) + sizeof(struct inotify_event) + NAME_MAX + 1 <= sizeof buffer) {
            break;
        }
    }
    return !overflow || List();
}

bool iWin32FolderNames::FindCaseless(const std::string& name, std::vector<std::string>& found)
{
    if (!m_listed || !Catch()) {
        return false;
    }
    if (IsDots(name)) {
        return true;
    }
    auto entry = m_names.find(Key(name.data(), name.size()));
    if (entry != m_names.end()) {
        found.insert(found.end(), entry->second.begin(), entry->second.end());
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
