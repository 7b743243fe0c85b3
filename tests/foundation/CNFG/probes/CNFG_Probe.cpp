// Reads configuration values the way the programs do, for tests that need a
// process of its own: a command line of its own ("-VESKconfig NAME" may
// follow the arguments), statics read before main, or an assertion report
// that ends the process.
//     CNFG_probe retries                      the static LFIL value MaxAccessRetries
//     CNFG_probe number SECTION NAME DEFAULT  a CNFG_RegNamedValue<DWORD>, rethrown
//     CNFG_probe config                       the configuration name
//     CNFG_probe system                       PrimaryNodeName and the edition flag
//     CNFG_probe home                         CNFG_GetHomeDirectory
//     CNFG_probe directory MACHINE VALUE      CNFG_GetDirectory ("-" for no machine)
//     CNFG_probe null-name                    DeleteValue with a null name
// A COMN_Exception is printed as "exception CODE: TEXT" with exit code 3.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "CNFG/CNFG_Registry.h"
#include "COMN/COMN_Exception.h"
#include "win32/Win32CodePage.h"

namespace {

CNFG_RegNamedValue<DWORD> g_maxAccessRetries(L"LFIL", L"MaxAccessRetries", 5,
                                             L"Number of times a file access is tried before it fails.", false);

std::wstring Wide(const char* text) { return PlatformUtf8ToWide(text); }

void Print(const RWWString& text) { std::printf("%s\n", PlatformWideToUtf8(text.std()).c_str()); }

int Run(int argc, char** argv)
{
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "retries") {
        std::printf("%u\n", g_maxAccessRetries.Value());
    } else if (command == "number" && argc > 4) {
        std::wstring section = Wide(argv[2]);
        std::wstring name = Wide(argv[3]);
        CNFG_RegNamedValue<DWORD> value(section.c_str(), name.c_str(), static_cast<DWORD>(std::atol(argv[4])),
                                        L"A number.", true);
        std::printf("%u\n", value.Value());
    } else if (command == "config") {
        Print(CNFG_ConfigParamAccess::GetConfigName());
    } else if (command == "system") {
        Print(CNFG_GetPrimaryNodeName());
        std::printf("%s\n", CNFG_IsPellimorEdition() ? "pellimor" : "standard");
    } else if (command == "home") {
        Print(CNFG_GetHomeDirectory());
    } else if (command == "directory" && argc > 3) {
        std::wstring machine = Wide(argv[2]);
        std::wstring value = Wide(argv[3]);
        Print(CNFG_GetDirectory(machine == L"-" ? nullptr : machine.c_str(), value.c_str()));
    } else if (command == "null-name") {
        CNFG_Registry registry;
        registry.DeleteValue(nullptr);
    } else {
        std::fprintf(stderr, "unknown command\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const COMN_Exception& e) {
        std::printf("exception %d: %s\n", e.GetCode(), PlatformWideToUtf8(e.GetText()).c_str());
        return 3;
    }
}
