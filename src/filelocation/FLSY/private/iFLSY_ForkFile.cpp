#include "private/iFLSY_ForkFile.h"

#include "LFIL/LFIL_NotFound.h"
#include "COMN/COMN_MessageText.h"
#include "private/iFLSY_Open.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

HANDLE Open(const LFIL_NameAt& name, DWORD flags, DWORD& error)
{
    // Without backup semantics: a folder is refused, as a file is asked for.
    return iFLSY_OpenWithRetries(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, flags, error);
}

// Whether the handle has a symbolic link itself open.
bool IsLinkItself(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information;
    return GetFileInformationByHandle(handle, &information) &&
           (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What a name whose open failed with openError holds (link: the name is a
// symbolic link), described; empty when nothing lies there. error becomes
// the error the file's read fails with.
std::wstring Describe(const LFIL_NameAt& name, DWORD openError, bool link, DWORD& error)
{
    error = ERROR_CANT_ACCESS_FILE;
    if (openError == ERROR_ACCESS_DENIED) {
        const DWORD attributes = PlatformGetFileAttributesAt(name.folder, name.name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return link ? L"is a symbolic link to a folder" : L"is a folder";
        }
    }
    if (openError == ERROR_BAD_UNIT) {
        // The open of a name that holds a socket or a device without its unit.
        return L"is not a regular file (a socket or a device)";
    }
    if (LFIL_IsNotFound(openError)) {
        if (link) {
            return L"is a symbolic link that leads nowhere";
        }
        // Nothing there. (Where its folder is a file or a FIFO, that folder
        // holds no fork files either; telling it from a missing one would
        // cost a look, a listing of the folder above, at every file.)
        error = ERROR_FILE_NOT_FOUND;
        return std::wstring();
    }
    error = openError;
    return L"cannot be opened: " + COMN_SystemText(openError);
}

}  // namespace

iFLSY_ForkFile iFLSY_OpenForkFile(const LFIL_NameAt& name, const wchar_t* what)
{
    iFLSY_ForkFile fork;
    DWORD openError = 0;
    // The name itself first, a link not followed: a regular file there costs
    // the one open, nothing there the one failed look-up; a link is then
    // opened for what it leads to.
    HANDLE handle = Open(name, FILE_FLAG_OPEN_REPARSE_POINT, openError);
    const bool link =
        handle != INVALID_HANDLE_VALUE && PlatformKindOfOpened(handle) == PlatformOpenedOther && IsLinkItself(handle);
    if (link) {
        ::CloseHandle(handle);
        handle = Open(name, FILE_ATTRIBUTE_NORMAL, openError);
    }
    if (handle != INVALID_HANDLE_VALUE && PlatformKindOfOpened(handle) == PlatformOpenedFile) {
        fork.handle = handle;
        return fork;
    }
    std::wstring description;
    if (handle != INVALID_HANDLE_VALUE) {
        // Opened, never read: a FIFO or a device.
        ::CloseHandle(handle);
        fork.error = ERROR_CANT_ACCESS_FILE;
        description = L"is not a regular file (a FIFO or a device)";
    } else {
        description = Describe(name, openError, link, fork.error);
    }
    if (!description.empty()) {
        fork.fault = L"the " + std::wstring(what) + L" " + name.path + L" " + description;
    }
    return fork;
}
