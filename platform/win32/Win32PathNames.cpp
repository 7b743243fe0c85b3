// Path names: full, long and short names, and the current folder.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "private/iWin32FileObject.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

// Two kinds of count share the return value: the length without the NUL once the text is copied,
// or the room needed with the NUL when it is not. For a 4-character path, a buffer of 5 yields 4
// and a buffer of 4 yields 5, so a result below bufferLength means success.
DWORD AnswerText(const std::wstring& text, DWORD bufferLength, LPWSTR buffer)
{
    if (buffer == nullptr || text.size() + 1 > bufferLength) {
        return static_cast<DWORD>(text.size() + 1);
    }
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

DWORD SameNameOnceFound(LPCWSTR in, LPWSTR out, DWORD bufferLength)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(in, mapped)) {
        return 0;
    }
    struct stat st;
    // lstat looks at the last component itself, so a symbolic link counts as found even when its
    // target is gone.
    if (::lstat(mapped.path.c_str(), &st) != 0) {
        SetLastError(iWin32MissingCode(errno));
        return 0;
    }
    return AnswerText(in, bufferLength, out);
}

}  // namespace

DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (*fileName == L'\0') {
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    DWORD error = ERROR_SUCCESS;
    std::wstring full = PlatformFullPathText(fileName, &error);
    if (full.empty()) {
        SetLastError(error);
        return 0;
    }
    DWORD answer = AnswerText(full, bufferLength, buffer);
    // AnswerText returns full.size() only after copying; a short or null buffer yields one more,
    // and filePart is then left untouched, as there is no text to point into. A path ending in a
    // backslash has no file part and gives null.
    if (filePart != nullptr && answer == full.size()) {
        size_t slash = full.find_last_of(L'\\');
        *filePart = slash != std::wstring::npos && slash + 1 < full.size() ? buffer + slash + 1 : nullptr;
    }
    return answer;
}

DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength)
{
    return SameNameOnceFound(shortPath, longPath, bufferLength);
}

DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength)
{
    return SameNameOnceFound(longPath, shortPath, bufferLength);
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    char current[PATH_MAX];
    if (::getcwd(current, sizeof(current)) == nullptr) {
        SetLastError(errno == ERANGE ? ERROR_FILENAME_EXCED_RANGE : iWin32MissingCode(errno));
        return 0;
    }
    return AnswerText(PlatformWindowsFormOfLinuxPath(current), bufferLength, buffer);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    PlatformMappedPath mapped;
    if (!iWin32MapExisting(pathName, mapped)) {
        return FALSE;
    }
    // The current folder belongs to the whole process, so this changes what relative paths mean
    // for every thread.
    if (::chdir(mapped.path.c_str()) != 0) {
        return iWin32Fail(iWin32MissingCode(errno));
    }
    return TRUE;
}
