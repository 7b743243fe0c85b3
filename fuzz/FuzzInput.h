#pragma once
// What the fuzz targets share: reader limits that keep each input quick, a
// log that goes nowhere, the input handed over as a file (or a tape in a
// virtual drive).
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzinput {

// The log goes nowhere; the product root (registry store and all) is a
// folder of the run's own.
inline void QuietLog()
{
    setenv("VELMO_LOG_FILE", "/dev/null", 1);
    static std::string root = getenv("VELMO_ROOT") != nullptr ? getenv("VELMO_ROOT") : "";
    if (root.empty()) {
        char folder[] = "/tmp/velmo-fuzz-XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            std::abort();
        }
        root = folder;
        setenv("VELMO_ROOT", root.c_str(), 1);
    }
}

// A folder of the process's own below the product root, for the files a
// target makes (fuzzing jobs share the root).
inline std::string ScratchFolder(const char* name)
{
    QuietLog();
    std::string folder = std::string(getenv("VELMO_ROOT")) + "/" + name + "." + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    return folder;
}

// Writes the bytes as the whole file (its folders made); a target that
// cannot is broken.
inline void PutFile(const std::string& path, const void* data, size_t size)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0) {
        std::abort();
    }
}

// Smaller limits than the defaults; the log goes nowhere.
inline void SetTicketLimits()
{
    setenv("VELMO_TICKET_MAX_NODES", "100000", 1);
    setenv("VELMO_TICKET_MAX_BYTES", "16777216", 1);
    QuietLog();
}

// The readers open paths: the input's bytes as a memory file, closed with
// this object.
class MemoryFile {
public:
    MemoryFile(const uint8_t* data, size_t size) : m_fd(memfd_create("input", MFD_CLOEXEC))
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
