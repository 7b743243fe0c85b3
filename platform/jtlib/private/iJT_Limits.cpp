/*
 * Builds the conversion limits, falling back to a built-in default for each setting on its own.
 */
#include "private/iJT_Limits.h"

#include <cerrno>
#include <cstdlib>

namespace jtlib {

namespace {

constexpr uint64_t kDefaultDepth = 500;
constexpr uint64_t kDefaultNodes = 1000000;
constexpr uint64_t kDefaultBytes = 64ull * 1024 * 1024;

// A setting's value: a decimal number, else the default.
uint64_t Setting(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    // Without this test strtoull would skip blanks and accept a sign, turning "-1" into the
    // largest value.
    if (text == nullptr || *text < '0' || *text > '9') {
        return fallback;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 10);
    // Both "12x" and a number that overflows get the default.
    return (*end != '\0' || errno != 0) ? fallback : value;
}

}  // namespace

Limits CurrentLimits()
{
    return Limits{Setting("VELMO_TICKET_MAX_DEPTH", kDefaultDepth), Setting("VELMO_TICKET_MAX_NODES", kDefaultNodes),
                  Setting("VELMO_TICKET_MAX_BYTES", kDefaultBytes)};
}

}  // namespace jtlib
