/*
 * Prints usage texts and command-line errors through one helper and returns the matching exit
 * code.
 */
#include "ToolCommandLine.h"

#include <cstdio>

namespace toolcli {

namespace {

// Adds a newline just where the text lacks one: the reason line gets it, a usage ending in one
// stays unchanged.
void Write(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    if (!text.empty() && text.back() != '\n') {
        std::fputc('\n', stream);
    }
    std::fflush(stream);
}

}  // namespace

bool IsHelp(std::string_view argument) { return argument == "--help" || argument == "-h"; }

int PrintUsage(std::string_view usage)
{
    Write(stdout, usage);
    return 0;
}

int UsageError(std::string_view tool, std::string_view reason, std::string_view usage)
{
    std::string line;
    line.append(tool).append(": ").append(reason);
    Write(stderr, line);
    Write(stderr, usage);
    return kExitUsage;
}

}  // namespace toolcli
