/*
 * Stands in for the desktop calls of a program without a desktop: message boxes become lines on
 * stderr and are answered at once, and the one window station reports itself visible when stderr
 * is a terminal.
 */
#include "win32/Win32User.h"

#include <unistd.h>

#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Process.h"

namespace {

// Just its address counts, as the handle that GetUserObjectInformationW recognises.
char g_windowStation;

int StoppingAnswer(UINT type)
{
    // The mask drops icon and default-button bits. Each box gets its most cautious button, so a
    // caller that loops on retry comes to an end.
    switch (type & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

}  // namespace

HWINSTA GetProcessWindowStation() { return &g_windowStation; }

BOOL GetUserObjectInformationW(HANDLE object, int index, LPVOID info, DWORD length,
                               LPDWORD lengthNeeded)
{
    if (object != &g_windowStation || index != UOI_FLAGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Set before the size test, so a call with a null buffer learns the size it needs.
    if (lengthNeeded) {
        *lengthNeeded = sizeof(USEROBJECTFLAGS);
    }
    if (info == nullptr || length < sizeof(USEROBJECTFLAGS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* flags = static_cast<USEROBJECTFLAGS*>(info);
    flags->fInherit = FALSE;
    flags->fReserved = FALSE;
    flags->dwFlags = ::isatty(STDERR_FILENO) ? WSF_VISIBLE : 0;
    return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type)
{
    std::string line = std::string("[") + (caption ? caption : "Error") + "] " + (text ? text : "");
    if (line.empty() || line.back() != '\n') {
        line += '\n';
    }
    PlatformWriteAll(STDERR_FILENO, line);
    return StoppingAnswer(type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    // The converted strings live until the call returns. Null is passed on, so that MessageBoxA
    // can put in its default caption.
    return MessageBoxA(owner, text ? PlatformWideToUtf8(text).c_str() : nullptr,
                       caption ? PlatformWideToUtf8(caption).c_str() : nullptr, type);
}
