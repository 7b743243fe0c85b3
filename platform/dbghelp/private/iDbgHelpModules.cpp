/*
 * Lists the ELF objects loaded in the process and looks addresses up in that list. A snapshot
 * walks the dynamic linker's program headers, one callback per object filling a shared vector,
 * then sorts it by base. Lookups return a pointer into the caller's vector, so the result is valid
 * only while that vector lives unchanged.
 */
#include "private/iDbgHelpModules.h"

#include <link.h>

#include <algorithm>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

std::string ExecutablePath()
{
    char buffer[4096];
    DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    // A length that fills the buffer counts as a cut path and gives an empty string.
    return n > 0 && n < sizeof(buffer) ? std::string(buffer, n) : std::string();
}

// Returning 0 keeps the walk going, so a skipped object does not end it.
int AddModule(struct dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<iDbgHelpModule>*>(data);
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD) {
            low = std::min<uintptr_t>(low, info->dlpi_addr + segment.p_vaddr);
            high = std::max<uintptr_t>(high, info->dlpi_addr + segment.p_vaddr + segment.p_memsz);
        }
    }
    // An object without PT_LOAD segments leaves low at its maximum and high at 0, and is skipped.
    if (low >= high) {
        return 0;
    }
    std::string path = info->dlpi_name != nullptr && info->dlpi_name[0] != '\0' ? info->dlpi_name : "";
    if (path.empty() && modules->empty()) {
        path = ExecutablePath();  // the first object is the executable
    }
    if (path.empty()) {
        return 0;
    }
    // Without a slash, npos + 1 wraps to 0 and the whole path is the file name.
    std::string fileName = path.substr(path.rfind('/') + 1);
    modules->push_back({low, high, path, fileName});
    return 0;
}

}  // namespace

bool iDbgHelpIsOwnProcess(HANDLE process)
{
    if (PlatformProcessIdOfHandle(process) != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

DWORD iDbgHelpCopyCut(const std::string& text, char* out, DWORD size)
{
    if (out == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With size 4, "libc.so" is cut to "lib" and the terminator lands in out[3].
    DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), size - 1));
    text.copy(out, n);
    out[n] = '\0';
    return n;
}

std::vector<iDbgHelpModule> iDbgHelpSnapshotModules()
{
    std::vector<iDbgHelpModule> modules;
    dl_iterate_phdr(AddModule, &modules);
    std::sort(modules.begin(), modules.end(),
              [](const iDbgHelpModule& a, const iDbgHelpModule& b) { return a.base < b.base; });
    return modules;
}

const iDbgHelpModule* iDbgHelpFindModule(const std::vector<iDbgHelpModule>& modules, uintptr_t address)
{
    for (const iDbgHelpModule& module : modules) {
        if (address >= module.base && address < module.end) {
            return &module;
        }
    }
    return nullptr;
}
