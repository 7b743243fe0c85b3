// The C run time's wide open.
#include <cerrno>
#include <cstdio>
#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

FILE* _wfopen(const wchar_t* fileName, const wchar_t* mode)
{
    if (fileName == nullptr || mode == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    PlatformMappedPath mapped;
    DWORD status = PlatformMapPath(fileName, mapped);
    // A missing parent folder comes with a successful status, so it is tested separately and ends
    // as ENOENT below.
    if (status != ERROR_SUCCESS || mapped.parentMissing) {
        errno = status == ERROR_BAD_PATHNAME || status == ERROR_INVALID_PARAMETER ? EINVAL
                : status == ERROR_ACCESS_DENIED                                   ? EACCES
                                                                                  : ENOENT;
        return nullptr;
    }
    std::string narrow = PlatformWideToUtf8(mode);
    // Drops everything from the first comma, which fopen would not take the Windows way: "rt,
    // ccs=UTF-8" becomes "rt", and then "re" below.
    narrow = narrow.substr(0, narrow.find(','));
    std::string flags;
    for (char c : narrow) {
        if (c != 't' && c != ' ') {
            flags += c;
        }
    }
    // Asks the C library for close-on-exec, so that child programs do not inherit the file.
    flags += 'e';
    return std::fopen(mapped.path.c_str(), flags.c_str());
}
