// Holds a file open until told to let it go, so that tests can meet a file
// another process keeps busy:
//     win32_file_probe PATH MARKER RELEASE [ACCESS SHARE]
// opens PATH (for reading and writing without sharing, unless ACCESS and
// SHARE, hex numbers, say otherwise), writes MARKER once the file is open
// and closes it once RELEASE exists (or after ten minutes, so that a probe
// whose test died does not stay).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "win32/Windows.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: win32_file_probe PATH MARKER RELEASE [ACCESS SHARE]\n");
        return 2;
    }
    std::wstring path = PlatformUtf8ToWide(argv[1]);
    DWORD access = argc == 6 ? static_cast<DWORD>(std::strtoul(argv[4], nullptr, 16)) : GENERIC_READ | GENERIC_WRITE;
    DWORD share = argc == 6 ? static_cast<DWORD>(std::strtoul(argv[5], nullptr, 16)) : 0;
    HANDLE file = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "open failed: %u\n", GetLastError());
        return 1;
    }
    if (FILE* marker = std::fopen(argv[2], "w")) {
        std::fclose(marker);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (::access(argv[3], F_OK) != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    CloseHandle(file);
    return 0;
}
