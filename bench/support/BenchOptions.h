#pragma once
// The options and the scratch folder of a benchmark run. Header only: each
// benchmark is one program of its own folder's sources.
//
// Options are "--name VALUE" (a whole number in its range, or a text) and
// "--name" flags. An unknown option, a missing value or a value that is not
// a number in range is refused with the reason and the usage line on
// stderr (exit code 2); "--help" prints the usage line and ends the run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

struct Option {
    const char* name;
    int* number = nullptr;
    long minimum = 1;
    long maximum = 1000000000;
    std::string* text = nullptr;
    bool* flag = nullptr;
};

inline Option Number(const char* name, int& target, long minimum, long maximum)
{
    Option option{name};
    option.number = &target;
    option.minimum = minimum;
    option.maximum = maximum;
    return option;
}

inline Option Text(const char* name, std::string& target)
{
    Option option{name};
    option.text = &target;
    return option;
}

inline Option Flag(const char* name, bool& target)
{
    Option option{name};
    option.flag = &target;
    return option;
}

// True when text is a whole decimal number (digits only, no sign or blank)
// from minimum to maximum.
inline bool ParseNumber(const char* text, long minimum, long maximum, long& value)
{
    if (*text < '0' || *text > '9') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= minimum && value <= maximum;
}

// Parses the command line into the options' targets; false (the reason and
// the usage line printed) when it cannot.
inline bool ParseOptions(int argc, char** argv, const std::vector<Option>& options, const char* usage)
{
    auto refuse = [usage](const std::string& reason) {
        std::fprintf(stderr, "%s\n%s\n", reason.c_str(), usage);
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("%s\n", usage);
            std::exit(0);
        }
        const Option* found = nullptr;
        for (const Option& option : options) {
            found = arg == option.name ? &option : found;
        }
        if (found == nullptr) {
            return refuse("unknown option: " + arg);
        }
        if (found->flag != nullptr) {
            *found->flag = true;
            continue;
        }
        if (i + 1 >= argc) {
            return refuse("missing value for " + arg);
        }
        const char* value = argv[++i];
        if (found->text != nullptr) {
            *found->text = value;
            continue;
        }
        long number = 0;
        if (!ParseNumber(value, found->minimum, found->maximum, number)) {
            return refuse("bad value for " + arg + ": '" + value + "' (a whole number from " +
                          std::to_string(found->minimum) + " to " + std::to_string(found->maximum) + ")");
        }
        *found->number = static_cast<int>(number);
    }
    return true;
}

// A new, empty folder of this run below parent (made when missing), named
// prefix and six random characters: runs never meet one another's files.
// A failure ends the benchmark with the system's reason.
inline std::string FreshFolder(const std::string& parent, const std::string& prefix)
{
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    std::string pattern = parent + "/" + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror(pattern.c_str());
        std::exit(1);
    }
    return pattern;
}

// $TMPDIR, or /tmp without one.
inline std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

}  // namespace bench
