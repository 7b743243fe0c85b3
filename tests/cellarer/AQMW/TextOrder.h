#pragma once
// Checks of printed and logged text: parts in order, and counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace aqmwtest {

// Whether the texts appear in the text in this order.
inline ::testing::AssertionResult InOrder(const std::string& text, const std::vector<std::string>& parts)
{
    size_t at = 0;
    for (const std::string& part : parts) {
        size_t found = text.find(part, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << part << "\" not found in order in:\n" << text;
        }
        at = found + part.size();
    }
    return ::testing::AssertionSuccess();
}

// The category letter of the first log entry ("<date> <time> C [pid.thread]
// ...") that holds the part; '?' when none does.
inline char LoggedCategory(const std::string& log, const std::string& part)
{
    const size_t found = log.find(part);
    if (found == std::string::npos) {
        return '?';
    }
    const size_t start = log.rfind('\n', found);
    const size_t letter = (start == std::string::npos ? 0 : start + 1) + 24;
    return letter < found ? log[letter] : '?';
}

inline size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

}  // namespace aqmwtest
