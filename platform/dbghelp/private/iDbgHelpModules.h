#pragma once
// The loaded ELF objects of the process, shared by the symbol and the
// module-list calls.
#include <cstdint>
#include <string>
#include <vector>

#include "win32/Win32Types.h"

struct iDbgHelpModule {
    uintptr_t base;  // lowest load address
    uintptr_t end;   // one past the highest
    std::string path;
    std::string fileName;
};

// Whether the handle is the calling process's (the only one that can be
// inspected); ERROR_ACCESS_DENIED when not.
bool iDbgHelpIsOwnProcess(HANDLE process);

// Copies the text into a buffer of size characters, cut to fit and always
// terminated; answers the characters copied (0 with ERROR_INSUFFICIENT_BUFFER
// for no room at all).
DWORD iDbgHelpCopyCut(const std::string& text, char* out, DWORD size);

// Sorted by base.
std::vector<iDbgHelpModule> iDbgHelpSnapshotModules();
const iDbgHelpModule* iDbgHelpFindModule(const std::vector<iDbgHelpModule>& modules, uintptr_t address);
