#include "private/iWin32FolderNames.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
