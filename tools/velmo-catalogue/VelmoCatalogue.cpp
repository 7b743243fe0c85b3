// velmo-catalogue: the operator's tool for the catalogue named by the
// registry's section "DBIF".
//
//     velmo-catalogue init [--to STEP]     set up (defaults: SQLite in the product root)
//     velmo-catalogue upgrade [--to STEP]  apply the missing schema steps
//     velmo-catalogue check                exit 1 naming what is missing
//     velmo-catalogue set-password         the new password on standard input
//
// Errors are one line on standard error and exit code 1; a wrong command
// line exits with 2.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "DBIF/DBIF_CatalogueAdmin.h"
#include "win32/Win32CodePage.h"

namespace {

int Usage()
{
    std::cerr << "usage: velmo-catalogue init [--to STEP] | upgrade [--to STEP] | check | set-password\n";
    return 2;
}

void PrintApplied(const std::vector<int>& applied)
{
    if (applied.empty()) {
        std::cout << "The catalogue schema is up to date.\n";
    }
    for (int step : applied) {
        std::cout << "Applied schema step " << step << "\n";
    }
}

int Run(const std::vector<std::string>& arguments)
{
    const std::string& command = arguments[0];
    int target = 0;
    if (arguments.size() == 3 && arguments[1] == "--to") {
        target = std::atoi(arguments[2].c_str());
        if (target <= 0) {
            return Usage();
        }
    } else if (arguments.size() != 1) {
        return Usage();
    }
    if (command == "init") {
        PrintApplied(DBIF_CatalogueAdmin::Init(target));
        return 0;
    }
    if (command == "upgrade") {
        PrintApplied(DBIF_CatalogueAdmin::Upgrade(target));
        return 0;
    }
    if (command == "check" && target == 0) {
        std::vector<std::string> problems = DBIF_CatalogueAdmin::Check();
        for (const std::string& problem : problems) {
            std::cerr << "missing: " << problem << "\n";
        }
        if (problems.empty()) {
            std::cout << "The catalogue is complete.\n";
        }
        return problems.empty() ? 0 : 1;
    }
    if (command == "set-password" && target == 0) {
        std::string password;
        std::getline(std::cin, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
        DBIF_CatalogueAdmin::SetPassword(password);
        std::fill(password.begin(), password.end(), '\0');
        std::cout << "The password was changed.\n";
        return 0;
    }
    return Usage();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage();
    }
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const COMN_Exception& e) {
        std::cerr << "velmo-catalogue: " << PlatformWideToUtf8(e.GetText()) << "\n";
        return 1;
    }
}
