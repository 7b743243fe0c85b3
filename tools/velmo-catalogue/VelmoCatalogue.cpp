// velmo-catalogue: the operator's tool for the catalogue named by the
// registry's section "DBIF".
//
//     velmo-catalogue init [--to STEP]     set up (defaults: SQLite in the product root)
//     velmo-catalogue upgrade [--to STEP]  apply the missing schema steps
//     velmo-catalogue check                exit 1 naming what is missing
//     velmo-catalogue set-password         the new password on standard input (the
//                                          present one where none is stored yet)
//
// Errors are one line on standard error and exit code 1; a wrong command
// line (a step past the latest one too) exits with 2.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "DBIF/DBIF_CatalogueAdmin.h"
#include "DBIF/DBIF_Schema.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

namespace {

int Usage()
{
    std::cerr << "usage: velmo-catalogue init [--to STEP] | upgrade [--to STEP] | check | set-password\n";
    return 2;
}

// A step number: digits only, more than 0; 0 for anything else.
int StepNumber(const std::string& text)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    return std::stoi(text);
}

// Backend messages span lines; an error is reported on one.
std::string OneLine(const std::string& text)
{
    std::string line;
    bool breakPending = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            breakPending = true;
            continue;
        }
        if (breakPending && !line.empty() && line.back() != ' ') {
            line += ' ';
        }
        breakPending = false;
        line += c;
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

int Fail(const std::string& text)
{
    std::cerr << "velmo-catalogue: " << OneLine(text) << "\n";
    return 1;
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

// One line of standard input; on a terminal asked for and not echoed.
std::string ReadPassword()
{
    termios saved{};
    bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        std::cerr << "New catalogue password: " << std::flush;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!password.empty() && password.back() == '\r') {
        password.pop_back();
    }
    return password;
}

int Check()
{
    std::vector<std::string> problems = DBIF_CatalogueAdmin::Check();
    for (const std::string& problem : problems) {
        std::cerr << "missing: " << problem << "\n";
    }
    if (problems.empty()) {
        std::cout << "The catalogue is complete.\n";
    }
    return problems.empty() ? 0 : 1;
}

int SetPassword()
{
    std::string password = ReadPassword();
    bool changed = DBIF_CatalogueAdmin::SetPassword(password);
    std::fill(password.begin(), password.end(), '\0');
    std::cout << (changed ? "The password was changed.\n" : "The password was stored.\n");
    return 0;
}

int Run(const std::vector<std::string>& arguments)
{
    const std::string& command = arguments[0];
    bool stepCommand = command == "init" || command == "upgrade";
    if (arguments.size() == 1) {
        if (stepCommand) {
            PrintApplied(command == "init" ? DBIF_CatalogueAdmin::Init() : DBIF_CatalogueAdmin::Upgrade());
            return 0;
        }
        if (command == "check") {
            return Check();
        }
        if (command == "set-password") {
            return SetPassword();
        }
        return Usage();
    }
    int target = arguments.size() == 3 && arguments[1] == "--to" ? StepNumber(arguments[2]) : 0;
    if (!stepCommand || target == 0) {
        return Usage();
    }
    if (target > DBIF_Schema::LatestStep()) {
        std::cerr << "velmo-catalogue: there is no schema step " << target << ": the latest is "
                  << DBIF_Schema::LatestStep() << "\n";
        return 2;
    }
    PrintApplied(command == "init" ? DBIF_CatalogueAdmin::Init(target) : DBIF_CatalogueAdmin::Upgrade(target));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage();
    }
    // The tool reports each failure itself, on one line; the log keeps the
    // layer's own error entries.
    DIAG_SetStandardErrorEcho(false);
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const COMN_Exception& e) {
        return Fail(PlatformWideToUtf8(e.GetText()));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
