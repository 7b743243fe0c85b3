#pragma once
// What the job-ticket fuzz targets share: reader limits that keep each input
// quick, and the input handed to the library as a file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzzinput {

// Smaller limits than the defaults; the log goes nowhere.
inline void SetTicketLimits()
{
    setenv("VELMO_TICKET_MAX_NODES", "100000", 1);
    setenv("VELMO_TICKET_MAX_BYTES", "16777216", 1);
    setenv("VELMO_LOG_FILE", "/dev/null", 1);
}

// The library opens paths: the input's bytes as a memory file, closed with
// this object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_fd(memfd_create("ticket", MFD_CLOEXEC))
    {
        if (m_fd < 0 || write(m_fd, data, size) != static_cast<ssize_t>(size)) {
            std::abort();
        }
        m_path = "/proc/self/fd/" + std::to_string(m_fd);
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    int m_fd;
    std::string m_path;
};

}  // namespace fuzzinput
