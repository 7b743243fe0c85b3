#pragma once
// The command line of every operator tool: "--help" or "-h" prints the
// usage (every command with its arguments) on standard output and exits
// with 0; a wrong command line prints the reason and the usage on standard
// error and exits with 2; every other failure exits with 1.
#include <string>
#include <string_view>

namespace toolcli {

inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// A wrong command line found while a tool reads its arguments.
struct UsageProblem {
    std::string reason;
};

bool IsHelp(std::string_view argument);
// The usage on standard output; answers 0.
int PrintUsage(std::string_view usage);
// "<tool>: <reason>" and the usage on standard error; answers 2.
int UsageError(std::string_view tool, std::string_view reason, std::string_view usage);

}  // namespace toolcli
