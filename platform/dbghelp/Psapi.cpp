/*
 * Lists the modules of the calling process and describes one of them. A module handle is simply
 * the module's base address, looked up in a snapshot taken afresh by each call, so these functions
 * need no SymInitialize and share no state.
 */
#include "dbghelp/Psapi.h"

#include <cstring>

#include "private/iDbgHelpModules.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

// The module whose base is the handle, or null with ERROR_MOD_NOT_FOUND.
bool FindModule(HANDLE process, HMODULE handle, iDbgHelpModule& found)
{
    if (!iDbgHelpIsOwnProcess(process)) {
        return false;
    }
    for (const iDbgHelpModule& module : iDbgHelpSnapshotModules()) {
        if (module.base == reinterpret_cast<uintptr_t>(handle)) {
            // Copied out, because the snapshot ends with the loop.
            found = module;
            return true;
        }
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
}

}  // namespace

BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD bytes, LPDWORD bytesNeeded)
{
    if (!iDbgHelpIsOwnProcess(process)) {
        return FALSE;
    }
    if (bytesNeeded == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<iDbgHelpModule> list = iDbgHelpSnapshotModules();
    *bytesNeeded = static_cast<DWORD>(list.size() * sizeof(HMODULE));
    // The needed size covers the whole list even when the array is smaller, and the call still
    // succeeds: with 3 modules and 16 bytes it answers 24 and fills 2 handles. A null array asks
    // for the size only.
    size_t room = modules != nullptr ? bytes / sizeof(HMODULE) : 0;
    for (size_t i = 0; i < list.size() && i < room; ++i) {
        modules[i] = reinterpret_cast<HMODULE>(list[i].base);
    }
    return TRUE;
}

BOOL GetModuleInformation(HANDLE process, HMODULE handle, LPMODULEINFO info, DWORD size)
{
    iDbgHelpModule module;
    // A null info gets the same error as a record that is too small, before the handle is looked
    // at.
    if (info == nullptr || size < sizeof(MODULEINFO)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!FindModule(process, handle, module)) {
        return FALSE;
    }
    info->lpBaseOfDll = reinterpret_cast<LPVOID>(module.base);
    info->SizeOfImage = static_cast<DWORD>(module.end - module.base);
    info->EntryPoint = nullptr;
    return TRUE;
}

// Gives the file name alone, where GetModuleFileNameExA gives the path. A handle that matches no
// base answers 0.
DWORD GetModuleBaseNameA(HANDLE process, HMODULE handle, LPSTR baseName, DWORD size)
{
    iDbgHelpModule module;
    return FindModule(process, handle, module) ? iDbgHelpCopyCut(module.fileName, baseName, size) : 0;
}

DWORD GetModuleFileNameExA(HANDLE process, HMODULE handle, LPSTR fileName, DWORD size)
{
    iDbgHelpModule module;
    return FindModule(process, handle, module) ? iDbgHelpCopyCut(module.path, fileName, size) : 0;
}
