#pragma once
// The files the benchmarks' generated trees are made of. Header only: each
// benchmark is one program of its own folder's sources.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// size bytes of data into path (created or truncated); a failure ends the
// benchmark with the system's reason.
inline void WriteBytes(const std::string& path, const char* data, size_t size)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// A file of size bytes drawn from the engine, four at a time.
template <class Engine>
void WriteRandomFile(const std::string& path, size_t size, Engine& random)
{
    std::vector<char> data(size);
    for (size_t i = 0; i < size; i += 4) {
        const uint32_t word = static_cast<uint32_t>(random());
        std::memcpy(data.data() + i, &word, size - i < 4 ? size - i : 4);
    }
    WriteBytes(path, data.data(), size);
}

} // namespace bench
