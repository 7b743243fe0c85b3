/*
 * Provides the Win32 library calls over dlopen, dlsym and dlclose. LoadLibraryW maps the Windows
 * name to a Linux path, loads it and, if the library exports an attach function, hands it the
 * host's SetLastError.
 */
#include "win32/Win32Module.h"

#include <dlfcn.h>

#include <cstdlib>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

#ifndef VELMO_LIBRARY_DIR
#define VELMO_LIBRARY_DIR "."
#endif

namespace {

// Static, so the pointer given to a library stays valid after the attach call returns.
const PlatformLibraryHost s_host = {&SetLastError};

}  // namespace

// Turns "Foo.DLL" into "libFoo.so" in the library folder; the ending matches in any letter case. A
// name holding a slash is returned as it is, without renaming or folder.
std::string PlatformLibraryPath(const std::wstring& fileName)
{
    std::string name = PlatformWideToUtf8(fileName);
    if (name.find('/') != std::string::npos) {
        return name;
    }
    const std::string suffix = ".dll";
    if (name.size() > suffix.size()) {
        std::string tail = name.substr(name.size() - suffix.size());
        for (char& c : tail) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        if (tail == suffix) {
            name = "lib" + name.substr(0, name.size() - suffix.size()) + ".so";
        }
    }
    // An empty variable counts as unset.
    const char* folder = std::getenv("VELMO_LIBRARY_PATH");
    return std::string(folder && *folder ? folder : VELMO_LIBRARY_DIR) + "/" + name;
}

HMODULE LoadLibraryW(LPCWSTR fileName)
{
    if (fileName == nullptr || *fileName == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* module = dlopen(PlatformLibraryPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Runs at every successful load, including a repeated one of the same library.
    auto attach = reinterpret_cast<PFN_VelmoPlatformAttach>(dlsym(module, "VelmoPlatformAttach"));
    if (attach != nullptr) {
        attach(&s_host);
    }
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (module == nullptr || procName == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* symbol = dlsym(module, procName);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr || dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
