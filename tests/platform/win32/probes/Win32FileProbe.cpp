// Holds a file open without sharing for a while, so that tests can meet a
// file another process keeps busy:
//     win32_file_probe PATH MARKER MILLISECONDS
// writes MARKER once the file is open and closes it after MILLISECONDS.
#include <cstdio>
#include <cstdlib>

#include "win32/Windows.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: win32_file_probe PATH MARKER MILLISECONDS\n");
        return 2;
    }
    std::wstring path = PlatformUtf8ToWide(argv[1]);
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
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
