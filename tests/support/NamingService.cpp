#include "testsupport/NamingService.h"

namespace testsupport {

NamingService::NamingService()
{
    m_process = StartOnFreePort([this](int port) {
        // -start makes a new data file in the empty folder; the end point
        // replaces the default one on every interface.
        const std::string text = std::to_string(port);
        auto process = std::make_unique<ServerProcess>(
            std::vector<std::string>{OMNINAMES, "-start", text, "-always", "-datadir", m_data.path(), "-nohostname",
                                     "-ORBendPoint", "giop:tcp:127.0.0.1:" + text},
            "Root context is");
        m_port = port;
        return process;
    });
}

std::string NamingService::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string NamingService::Url() const { return "corbaloc::" + HostPort() + "/NameService"; }

}  // namespace testsupport
