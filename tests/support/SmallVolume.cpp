/*
 * Mounts a tmpfs of a given size on a folder, so that tests can meet a full disk or a volume that
 * disappears. The mount lives in a private mount namespace of the calling thread; threads it
 * starts later share it, while others do not see it. Where mounting is not permitted the object
 * still exists, unmounted, with the reason in m_reason. Fill and Free change the space left, and
 * TakeOff and PutBack move the mounted volume away and back with its content.
 */
#include "testsupport/SmallVolume.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// Whether the calling thread has a mount namespace of its own whose mounts
// stay private (its own or one it made before); else why not.
bool PrivateMounts(std::string& why)
{
    // Kept per thread, because unshare changes the namespace of the calling thread alone. A second
    // volume on the same thread uses the namespace already made.
    thread_local bool made = false;
    if (made) return true;
    if (::unshare(CLONE_NEWNS) != 0) {
        why = std::string("no private mount namespace here (it needs root): ") + std::strerror(errno);
        return false;
    }
    // A new namespace can still pass mounts on to the one it was copied from; making the whole
    // tree private stops that.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("the mounts cannot be made private: ") + std::strerror(errno);
        return false;
    }
    made = true;
    return true;
}

}  // namespace

SmallVolume::SmallVolume(std::string folder, size_t bytes) : m_folder(std::move(folder)), m_bytes(bytes)
{
    std::filesystem::create_directories(m_folder);
    if (PrivateMounts(m_reason)) m_mounted = Mount();
}

SmallVolume::~SmallVolume()
{
    // Detaching works even while files on the volume are open. The destructor also covers a volume
    // that was set aside and not put back.
    if (m_mounted) ::umount2(m_folder.c_str(), MNT_DETACH);
    if (m_aside.empty()) return;
    ::umount2(m_aside.c_str(), MNT_DETACH);
    ::rmdir(m_aside.c_str());
}

bool SmallVolume::Mount()
{
    const std::string options = "size=" + std::to_string(m_bytes) + ",mode=0755";
    if (::mount("velmo-test", m_folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        m_reason = "tmpfs cannot be mounted on " + m_folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

size_t SmallVolume::FreeBytes() const
{
    struct statvfs space {};
    if (::statvfs(m_folder.c_str(), &space) != 0) throw std::runtime_error("statvfs " + m_folder);
    // The block count is in units of f_frsize, and f_bavail leaves out blocks reserved for root.
    return static_cast<size_t>(space.f_bavail) * space.f_frsize;
}

void SmallVolume::Fill(size_t keep)
{
    const size_t free = FreeBytes();
    // Nothing is written when less than keep is free. With 100000 free and 20000 to keep, 80000
    // remain: one write of 65536 and one of 14464.
    size_t left = free > keep ? free - keep : 0;
    const int fd = ::open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) throw std::runtime_error("cannot create the filler of " + m_folder);
    const std::vector<char> zeros(64 * 1024, 0);
    while (left > 0) {
        const ssize_t written = ::write(fd, zeros.data(), std::min(left, zeros.size()));
        // A full volume ends the filling early without an error, as the aim is reached then.
        if (written <= 0) break;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}

void SmallVolume::Free() { std::filesystem::remove(m_folder + "/filler"); }

void SmallVolume::Unmount()
{
    if (m_mounted && ::umount2(m_folder.c_str(), MNT_DETACH) != 0) {
        throw std::runtime_error("cannot unmount " + m_folder + ": " + std::strerror(errno));
    }
    // Also keeps the destructor from detaching whatever lies under the folder afterwards.
    m_mounted = false;
}

// The volume moves to a folder of its own under the temporary folder, seen
// by nothing but this mount namespace, and back.
void SmallVolume::TakeOff()
{
    if (!m_mounted) throw std::runtime_error(m_folder + " has no volume to take off");
    // The folder is made once and serves every later TakeOff; the destructor removes it.
    if (m_aside.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmo-volume.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder to set a volume aside");
        m_aside = pattern;
    }
    // Moving the mount keeps its files, and the folder shows what lay beneath it in the meantime.
    if (::mount(m_folder.c_str(), m_aside.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
        throw std::runtime_error("cannot take the volume off " + m_folder + ": " + std::strerror(errno));
    }
    m_mounted = false;
}

void SmallVolume::PutBack()
{
    // Demands an earlier TakeOff: a mounted volume or a missing side folder means there is nothing
    // to move back.
    if (m_mounted || m_aside.empty()) throw std::runtime_error(m_folder + " has no volume taken off");
    if (::mount(m_aside.c_str(), m_folder.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
        throw std::runtime_error("cannot put the volume back on " + m_folder + ": " + std::strerror(errno));
    }
    m_mounted = true;
}

}  // namespace testsupport
