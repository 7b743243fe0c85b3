// velmo-catalogue: the operator's tool for the catalogue named by the
// registry's section "DBIF".
//
//     velmo-catalogue init [--to STEP]     set up (defaults: SQLite in the product root)
//     velmo-catalogue upgrade [--to STEP]  apply the missing schema steps
//     velmo-catalogue check                exit 1 naming what is missing
//     velmo-catalogue set-password         the new password on standard input (the
//                                          present one where none is stored yet)
//     velmo-catalogue add-jacket ID NAME \\SERVER\SHARE\PATH
//                                          a jacket's row, as the jacket directory makes it
//     velmo-catalogue media                every medium: id, name, free MB
//
// The command line follows the tools' convention (ToolCommandLine.h):
// errors are one line on standard error and exit code 1; a wrong command
// line (a step past the latest one too) exits with 2.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "CORB/CORB_WStringFunctions.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBIF/DBIF_CatalogueAdmin.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_Schema.h"
#include "DBPS/DBPS_JacketRecord.h"
#include "PFIL/PFIL_FileLocation.h"
#include "ToolCommandLine.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

namespace {

const char kUsage[] =
    "usage: velmo-catalogue init [--to STEP]     set up the catalogue of the registry's section DBIF (without\n"
    "                                            SystemDatabaseName: SQLite <root>/catalogue.db), latest schema\n"
    "       velmo-catalogue upgrade [--to STEP]  the schema steps the catalogue lacks\n"
    "       velmo-catalogue check                exit 1, naming each missing step, table or view\n"
    "       velmo-catalogue set-password         the new password on standard input\n"
    "       velmo-catalogue add-jacket ID NAME \\\\SERVER\\SHARE\\PATH\n"
    "                                            a jacket's row (active, with its root folder), as the\n"
    "                                            jacket directory makes it; a retrieve needs it\n"
    "       velmo-catalogue media                every medium: id, name and free MB, tab-separated\n";

[[noreturn]] void Usage(const std::string& reason) { throw toolcli::UsageProblem{reason}; }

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

// "\\\\SERVER\\SHARE\\PATH" as a location; a wrong one is a usage error.
PFIL_FileLocation RootFolder(const std::string& text)
{
    const size_t share = text.rfind("\\\\", 0) == 0 ? text.find('\\', 2) : std::string::npos;
    const size_t path = share == std::string::npos ? share : text.find('\\', share + 1);
    if (path == std::string::npos || share == 2 || path == share + 1 || path + 1 == text.size()) {
        Usage("the root folder must be \\\\SERVER\\SHARE\\PATH, not " + text);
    }
    PFIL_FileLocation location;
    location.SetFileServerName(RWWString(PlatformUtf8ToWide(text.substr(2, share - 2))));
    location.SetShareName(RWWString(PlatformUtf8ToWide(text.substr(share + 1, path - share - 1))));
    location.SetPathName(RWWString(PlatformUtf8ToWide(text.substr(path + 1))));
    return location;
}

// The process's connection to the catalogue of the registry.
void Connect()
{
    if (const int status = DBIF_DatabaseFactory::Connect(RWWString(L"velmo-catalogue"), false); status != 0) {
        throw COMN_Exception(status, L"cannot log on to the catalogue (see the log)", L"velmo-catalogue", __LINE__);
    }
}

int AddJacket(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4) {
        Usage("add-jacket takes an id, a name and a root folder");
    }
    COMN_Guid id;
    bool parsed = false;
    try {
        parsed = id.FromString(arguments[1].c_str());
    } catch (const COMN_Exception&) {
    }
    if (!parsed) {
        Usage("not a jacket id: " + arguments[1]);
    }
    const PFIL_FileLocation root = RootFolder(arguments[3]);
    Connect();
    try {
        DBPS_RecordJacket(CORB_ObjectId(id), RWWString(PlatformUtf8ToWide(arguments[2])), root);
    } catch (const CORB::idlFailure& failure) {
        if (failure.code != DBIF_MSG_DUPLICATE_DATA) {
            throw;
        }
        return Fail("the catalogue holds the jacket " + id.ToUuidString() + " already");
    }
    std::cout << "Recorded the jacket " << id.ToUuidString() << "\n";
    return 0;
}

int Media()
{
    Connect();
    DBAR_QueryMedium query(DBIF_DatabaseFactory::GetDatabase(), DBAR_EveryMedium{});
    DBAR_Medium medium;
    while (query.GetNext(&medium)) {
        std::cout << medium.GetMediumId().ToUuidString() << '\t' << PlatformWideToUtf8(medium.GetName().std()) << '\t'
                  << medium.GetFreeBytes() / 1000000 << '\n';
    }
    return 0;
}

int Run(const std::vector<std::string>& arguments)
{
    const std::string& command = arguments[0];
    if (command == "add-jacket") {
        return AddJacket(arguments);
    }
    const bool stepCommand = command == "init" || command == "upgrade";
    if (!stepCommand && command != "check" && command != "set-password" && command != "media") {
        Usage("unknown command " + command);
    }
    if (arguments.size() == 1) {
        if (stepCommand) {
            PrintApplied(command == "init" ? DBIF_CatalogueAdmin::Init() : DBIF_CatalogueAdmin::Upgrade());
            return 0;
        }
        if (command == "check") {
            return Check();
        }
        return command == "media" ? Media() : SetPassword();
    }
    const int target = arguments.size() == 3 && arguments[1] == "--to" ? StepNumber(arguments[2]) : 0;
    if (!stepCommand || target == 0) {
        Usage(stepCommand ? command + " takes only --to STEP (a step number)" : command + " takes no arguments");
    }
    if (target > DBIF_Schema::LatestStep()) {
        Usage("there is no schema step " + std::to_string(target) + ": the latest is " +
              std::to_string(DBIF_Schema::LatestStep()));
    }
    PrintApplied(command == "init" ? DBIF_CatalogueAdmin::Init(target) : DBIF_CatalogueAdmin::Upgrade(target));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return toolcli::UsageError("velmo-catalogue", "no command", kUsage);
    }
    if (toolcli::IsHelp(argv[1])) {
        return toolcli::PrintUsage(kUsage);
    }
    // The tool reports each failure itself, on one line; the log keeps the
    // layer's own error entries.
    DIAG_SetStandardErrorEcho(false);
    try {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const toolcli::UsageProblem& problem) {
        return toolcli::UsageError("velmo-catalogue", problem.reason, kUsage);
    } catch (const COMN_Exception& e) {
        return Fail(PlatformWideToUtf8(e.GetText()));
    } catch (const CORB::idlFailure& failure) {
        RWWString text;
        CORB_WStringToRWWString(text, failure.message);
        return Fail("error " + std::to_string(failure.code) + ": " + PlatformWideToUtf8(text.std()));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
