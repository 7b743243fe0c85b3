#pragma once
// Module lists of the calling process, in the process-status library's
// shapes. A module handle is the module's base (its lowest load address).
#include "win32/Win32Types.h"

struct MODULEINFO {
    LPVOID lpBaseOfDll;
    DWORD SizeOfImage;
    LPVOID EntryPoint;
};
typedef MODULEINFO* LPMODULEINFO;

// The loaded modules (the executable, shared objects and the vDSO). Only
// the calling process: another handle answers FALSE with ERROR_ACCESS_DENIED.
BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded);
BOOL GetModuleInformation(HANDLE process, HMODULE module, LPMODULEINFO info, DWORD size);
// The module's file name and full path; a short buffer gets the name cut
// and terminated. 0 with ERROR_MOD_NOT_FOUND for an unknown module.
DWORD GetModuleBaseNameA(HANDLE process, HMODULE module, LPSTR baseName, DWORD size);
DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, LPSTR fileName, DWORD size);
