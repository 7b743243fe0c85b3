#pragma once
// Run-time loading of libraries: "X.dll" is the shared object "libX.so" of
// the folder named by VELMO_LIBRARY_PATH, else of the build's library folder
// (a name with a '/' is used as it stands). Failures answer null with
// ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND.
//
// A loaded library runs with its own copy of these stand-ins; when it
// exports "VelmoPlatformAttach" it is given the loading program's calls
// (PlatformLibraryHost), so that, say, the last error it sets is the one its
// caller reads.
#include <string>

#include "win32/Win32Types.h"

typedef void (*FARPROC)();

HMODULE LoadLibraryW(LPCWSTR fileName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// The Linux path LoadLibraryW opens for a name.
std::string PlatformLibraryPath(const std::wstring& fileName);

struct PlatformLibraryHost {
    void (*setLastError)(DWORD code);
};
typedef void (*PFN_VelmoPlatformAttach)(const PlatformLibraryHost* host);
