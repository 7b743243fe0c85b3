#pragma once
// Process, thread and console basics.
#include <string>
#include <vector>

#include "win32/Win32Types.h"

#define STD_INPUT_HANDLE (static_cast<DWORD>(-10))
#define STD_OUTPUT_HANDLE (static_cast<DWORD>(-11))
#define STD_ERROR_HANDLE (static_cast<DWORD>(-12))

DWORD GetCurrentProcessId();
// The kernel thread id (gettid), unique among live threads of the system.
DWORD GetCurrentThreadId();

// The executable's path (hModule must be null: there are no other modules).
// Answers the length copied; a short buffer is filled, terminated and
// answered with ERROR_INSUFFICIENT_BUFFER as on Windows XP and later.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

// A handle for a standard stream that is open, else INVALID_HANDLE_VALUE.
HANDLE GetStdHandle(DWORD which);
// The file descriptor behind a standard handle, or -1.
int PlatformStdHandleDescriptor(HANDLE handle);

// Writes all the bytes to a descriptor; false (errno set) when it takes
// no more of them.
bool PlatformWriteAll(int descriptor, const char* data, size_t size);
inline bool PlatformWriteAll(int descriptor, const std::string& text)
{
    return PlatformWriteAll(descriptor, text.data(), text.size());
}

// Runs a program (looked up on PATH when its name has no slash) with the
// arguments as they stand, no command processor between, its standard
// streams shared with this process's; waits for it to end. Answers its
// exit code, or -1 when it could not be started or did not exit normally.
int PlatformRunProgram(const std::vector<std::string>& arguments);

// This computer's host name as the system gives it; looked up again at
// most once a second (empty when it cannot be had).
std::string PlatformHostName();
// This computer's name: the host name up to its first dot, in capitals,
// without the length limit of GetComputerNameW.
std::wstring PlatformComputerName();

void GetSystemTime(SYSTEMTIME* time);
void GetLocalTime(SYSTEMTIME* time);

#define MAX_COMPUTERNAME_LENGTH 15
// The NetBIOS-style name of this computer: the host name up to its first
// dot, in capitals, cut to 15 characters. A buffer too small for it and its
// NUL answers FALSE with ERROR_BUFFER_OVERFLOW and the size needed.
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
// The name of the account the process runs as (its real user id's login
// name; the number when the account has no name). A buffer too small for
// it and its NUL answers FALSE with ERROR_INSUFFICIENT_BUFFER and the size
// needed; on success the size counts the NUL, as Windows does.
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
