/*
 * Rebuilds a single command line from the separate arguments in /proc/self/cmdline, quoting them
 * so that the usual Windows parsing rules split them the same way again. It is built on first use,
 * and both getters return pointers into that one shared copy.
 */
#include "win32/Win32CommandLine.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "win32/Win32CodePage.h"

namespace {

std::string Quoted(const std::string& argument)
{
    // An empty argument must still get quotes or it would vanish; backslashes alone call for none.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // So are those before the closing quote.
    quoted.append(backslashes * 2, '\\');
    quoted.push_back('"');
    return quoted;
}

struct CommandLine {
    std::string narrow;
    std::wstring wide;
};

// Never destroyed: static destructors may still ask.
const CommandLine& TheCommandLine()
{
    static CommandLine* line = [] {
        auto* built = new CommandLine();
        std::ifstream file("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        size_t start = 0;
        while (start < raw.size()) {
            size_t end = raw.find('\0', start);
            if (end == std::string::npos) {
                end = raw.size();
            }
            // Quoted never returns an empty text, so this is empty only before the first argument.
            if (!built->narrow.empty()) {
                built->narrow.push_back(' ');
            }
            built->narrow += Quoted(raw.substr(start, end - start));
            start = end + 1;
        }
        built->wide = PlatformUtf8ToWide(built->narrow);
        return built;
    }();
    return *line;
}

}  // namespace

LPWSTR GetCommandLineW() { return const_cast<LPWSTR>(TheCommandLine().wide.c_str()); }

LPSTR GetCommandLineA() { return const_cast<LPSTR>(TheCommandLine().narrow.c_str()); }
