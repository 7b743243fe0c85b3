#pragma once
// The call log: one JSON line per call (object, interface, operation,
// arguments, outcome and what came back), written whole and flushed before
// the reply leaves, so that a client that has its answer finds the line.
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

class PeersCallLog {
public:
    // An empty path keeps no log; a file is appended to.
    explicit PeersCallLog(const std::string& path);
    ~PeersCallLog();
    PeersCallLog(const PeersCallLog&) = delete;
    PeersCallLog& operator=(const PeersCallLog&) = delete;

    // Adds "seq", the call's number from 1, and writes the line.
    void Write(nlohmann::json record);

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    unsigned long long m_sequence = 0;
};
