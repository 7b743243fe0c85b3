/*
 * Answers the Windows calls for a temporary folder and a temporary file name with Linux files. The
 * folder is TMPDIR or /tmp. A file name is built in the caller's own path form, mapped to a Linux
 * path for the disk work alone, and returned unmapped. Without a number from the caller, a name is
 * claimed by creating an empty file, which stays for the caller to use.
 */
#include "win32/Win32TempFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "private/iWin32Descriptor.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"

namespace {

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The name in the folder's own form: a Windows-form folder gets a
// backslash, a Linux one a slash.
std::wstring NameFor(const std::wstring& folder, const std::wstring& prefix, UINT number)
{
    // The mask leaves at most four hex digits, so every number gives a name of the same length.
    wchar_t digits[8];
    std::swprintf(digits, 8, L"%04X", number & 0xFFFF);
    std::wstring name = folder;
    if (!name.empty() && name.back() != L'/' && name.back() != L'\\') {
        name += name.find(L'\\') != std::wstring::npos ? L'\\' : L'/';
    }
    return name + prefix.substr(0, 3) + digits + L".TMP";
}

// The Linux path of a Windows or Linux path, or empty when it maps to none.
std::string LinuxPathOf(const std::wstring& path)
{
    PlatformMappedPath mapped;
    if (PlatformMapPath(path.c_str(), mapped) != ERROR_SUCCESS || mapped.parentMissing) {
        return {};
    }
    return mapped.path;
}

UINT Deliver(const std::wstring& name, UINT number, LPWSTR out)
{
    std::wcsncpy(out, name.c_str(), MAX_PATH);
    out[MAX_PATH - 1] = L'\0';
    return number;
}

}  // namespace

DWORD GetTempPathW(DWORD bufferLength, LPWSTR buffer)
{
    const char* env = std::getenv("TMPDIR");
    std::string folder = env != nullptr && *env != '\0' ? env : "/tmp";
    if (!IsFolder(folder)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return 0;
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    std::wstring wide = PlatformUtf8ToWide(folder);
    // The size returned for a short buffer counts the NUL, the one on success does not: "/tmp/"
    // needs 6 and returns 5.
    if (buffer == nullptr || wide.size() + 1 > bufferLength) {
        return static_cast<DWORD>(wide.size() + 1);
    }
    std::wcscpy(buffer, wide.c_str());
    return static_cast<DWORD>(wide.size());
}

UINT GetTempFileNameW(LPCWSTR pathName, LPCWSTR prefix, UINT unique, LPWSTR tempFileName)
{
    if (pathName == nullptr || tempFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring folder = pathName;
    std::wstring start = prefix != nullptr ? prefix : L"";
    // Checked with number 0 before a file exists; Deliver therefore never cuts a name short.
    if (NameFor(folder, start, 0).size() >= MAX_PATH) {
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return 0;
    }
    // A caller's number is used as it is: no file is created and the folder is not looked at.
    if (unique != 0) {
        return Deliver(NameFor(folder, start, unique), unique & 0xFFFF, tempFileName);
    }
    std::string linuxFolder = LinuxPathOf(folder.empty() ? L"." : folder);
    if (linuxFolder.empty() || !IsFolder(linuxFolder)) {
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    UINT first = 0;
    if (::getrandom(&first, sizeof(first), 0) != sizeof(first)) {
        first = static_cast<UINT>(::getpid());
    }
    for (UINT attempt = 0; attempt < 0xFFFF; ++attempt) {
        // Stays within 1 to 0xFFFF, since 0 means failure: a start of 0xFFFE tries 0xFFFF, then 1.
        UINT number = (first + attempt) % 0xFFFF + 1;
        std::wstring name = NameFor(folder, start, number);
        std::string file = LinuxPathOf(name);
        if (file.empty()) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return 0;
        }
        // O_EXCL makes test and creation one step, so two processes cannot claim the same name.
        iWin32Descriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.IsOpen()) {
            return Deliver(name, number, tempFileName);
        }
        // Just a taken name is worth another number; other errors end the search.
        if (errno != EEXIST) {
            SetLastErrorFromErrno();
            return 0;
        }
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}
