#pragma once
// A small file system of the test's own (tmpfs) mounted on a folder: a
// disk that fills, or a mount point whose volume the test unmounts or takes
// off and puts back with its files. The
// first volume moves the calling thread into a mount namespace of its own
// (the processes it starts inherit it; nothing mounted there is seen
// outside the test's process or outlives it), so a test mounts, fills and
// starts its programs from one thread. Where that is not allowed (it needs
// root), Mounted() is false and Reason() says why, for GTEST_SKIP.
#include <cstddef>
#include <string>

namespace testsupport {

class SmallVolume {
public:
    // Mounts a volume of that many bytes (whole pages) on the folder, which
    // is made when missing.
    SmallVolume(std::string folder, size_t bytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    const std::string& Folder() const { return m_folder; }

    // A file of the volume ("filler") takes its free space but the bytes
    // kept.
    void Fill(size_t keep = 0);
    // The filler removed: the space it took is free again.
    void Free();
    // The bytes free on the volume now.
    size_t FreeBytes() const;
    // Unmounts the volume, its files with it: the folder is then a mount
    // point with nothing mounted, on its parent's device.
    void Unmount();
    // Takes the volume off the folder, its files kept where nothing else
    // sees them (the folder is then as after Unmount), and puts it back.
    void TakeOff();
    void PutBack();

private:
    bool Mount();

    std::string m_folder;
    size_t m_bytes;
    bool m_mounted = false;
    std::string m_reason;
    std::string m_aside;  // where the volume lies while taken off
};

}  // namespace testsupport
