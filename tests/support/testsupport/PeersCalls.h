#pragma once
// What the tests of remote work read back: velmo-peers' call log, one
// "object operation outcome" per call (NegotiateVersion with its two
// versions), and how often a pattern occurs in a log's text.
#include <cstddef>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testsupport/PeersServer.h"

namespace testsupport {

inline std::vector<std::string> PeersCalls(const PeersServer& peers)
{
    std::vector<std::string> calls;
    for (const std::string& line : peers.CallLog()) {
        const nlohmann::json call = nlohmann::json::parse(line);
        std::string text = call["object"].get<std::string>() + " " + call["operation"].get<std::string>();
        if (call["operation"] == "NegotiateVersion") {
            text += "(" + std::to_string(call["arguments"]["clientVersion"].get<int>()) + "," +
                    std::to_string(call["arguments"]["clientMinVersion"].get<int>()) + ")";
        }
        calls.push_back(text + " " + call["outcome"].get<std::string>());
    }
    return calls;
}

// Matches of the regular expression in the text.
inline size_t Occurrences(const std::string& text, const std::string& pattern)
{
    const std::regex expression(pattern);
    return static_cast<size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), expression), std::sregex_iterator()));
}

}  // namespace testsupport
