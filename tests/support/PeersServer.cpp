#include "testsupport/PeersServer.h"

#include <sstream>

#include "testsupport/TestSupport.h"

namespace testsupport {

PeersServer::PeersServer(Settings settings) : m_settings(std::move(settings))
{
    m_process = StartOnFreePort([this](int port) {
        auto process = Start(port);
        m_port = port;
        return process;
    });
}

std::unique_ptr<ServerProcess> PeersServer::Start(int port) const
{
    std::vector<std::string> argv = {m_settings.executable, "--fixture", m_settings.fixture, "--port",
                                     std::to_string(port),  "--node",    m_settings.node,    "--log",
                                     m_settings.callLog};
    if (!m_settings.naming.empty()) {
        argv.push_back("--naming");
        argv.push_back(m_settings.naming);
    }
    return std::make_unique<ServerProcess>(argv, "velmo-peers ready on ");
}

std::string PeersServer::Url(const std::string& object) const
{
    return "corbaloc::127.0.0.1:" + std::to_string(m_port) + "/" + object;
}

void PeersServer::Restart()
{
    m_process.reset();
    m_process = Start(m_port);
}

std::vector<std::string> PeersServer::CallLog() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_settings.callLog));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace testsupport
