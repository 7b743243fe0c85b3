#pragma once
// The loaded ELF objects of the process, shared by the symbol and the
// module-list calls.
#include <cstdint>
#include <string>
#include <vector>

struct iDbgHelpModule {
    uintptr_t base;  // lowest load address
    uintptr_t end;   // one past the highest
    std::string path;
    std::string fileName;
};

// Sorted by base.
std::vector<iDbgHelpModule> iDbgHelpSnapshotModules();
const iDbgHelpModule* iDbgHelpFindModule(const std::vector<iDbgHelpModule>& modules, uintptr_t address);
