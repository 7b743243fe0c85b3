// Holds a file open for a while, so that tests can meet a file another
// process keeps busy:
//     win32_file_probe PATH MARKER MILLISECONDS [ACCESS SHARE]
// opens PATH (for reading and writing without sharing, unless ACCESS and
// SHARE, hex numbers, say otherwise), writes MARKER once the file is open
// and closes it after MILLISECONDS.
#include <cstdio>
#include <cstdlib>

#include "win32/Windows.h"

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: win32_file_probe PATH MARKER MILLISECONDS [ACCESS SHARE]\n");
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
    Sleep(static_cast<DWORD>(std::atoi(argv[3])));
    CloseHandle(file);
    return 0;
}
