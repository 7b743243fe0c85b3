#include "private/iDbgHelpModules.h"

#include <link.h>
#include <unistd.h>

#include <algorithm>

namespace {

std::string ExecutablePath()
{
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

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
    std::string fileName = path.substr(path.rfind('/') + 1);
    modules->push_back({low, high, path, fileName});
    return 0;
}

}  // namespace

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
