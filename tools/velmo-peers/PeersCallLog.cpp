#include "PeersCallLog.h"

#include <stdexcept>

PeersCallLog::PeersCallLog(const std::string& path)
{
    if (path.empty()) return;
    m_file = std::fopen(path.c_str(), "a");
    if (m_file == nullptr) throw std::runtime_error("cannot open the call log " + path);
}

PeersCallLog::~PeersCallLog()
{
    if (m_file) std::fclose(m_file);
}

void PeersCallLog::Write(nlohmann::json record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    record["seq"] = ++m_sequence;
    if (m_file == nullptr) return;
    const std::string line = record.dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
}
