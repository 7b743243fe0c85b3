#pragma once
// The one owner of a file descriptor in the stand-in: it closes what it
// holds when it goes, when it is reset, or never once released.
#include <unistd.h>

#include <cerrno>
#include <utility>

class iWin32Descriptor {
public:
    iWin32Descriptor() = default;
    explicit iWin32Descriptor(int fd) : m_fd(fd) {}
    ~iWin32Descriptor() { Reset(); }
    iWin32Descriptor(const iWin32Descriptor&) = delete;
    iWin32Descriptor& operator=(const iWin32Descriptor&) = delete;
    iWin32Descriptor(iWin32Descriptor&& other) noexcept : m_fd(other.Release()) {}
    iWin32Descriptor& operator=(iWin32Descriptor&& other) noexcept
    {
        if (this != &other) {
            Reset(other.Release());
        }
        return *this;
    }

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Hands the descriptor over without closing it.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (errno is kept) and takes fd.
    void Reset(int fd = -1)
    {
        if (m_fd >= 0) {
            int saved = errno;
            ::close(m_fd);
            errno = saved;
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};
