/*
 * Runs an omniNames server on a loopback port with a data folder of its own and hands out its
 * address. The port is either found free or given by the test, and it is kept so that Restart
 * brings the server back at the same address.
 */
#include "testsupport/NamingService.h"

namespace testsupport {

namespace {

// -start makes a new data file in the empty folder; the end point replaces
// the default one on every interface.
std::unique_ptr<ServerProcess> StartOn(int port, const TempDir& data)
{
    const std::string text = std::to_string(port);
    return std::make_unique<ServerProcess>(std::vector<std::string>{OMNINAMES, "-start", text, "-always", "-datadir",
                                                                    data.path(), "-nohostname", "-ORBendPoint",
                                                                    "giop:tcp:127.0.0.1:" + text},
                                           "Root context is");
}

}  // namespace

NamingService::NamingService()
{
    m_process = StartOnFreePort([this](int port) {
        auto process = StartOn(port, m_data);
        m_port = port;
        return process;
    });
}

NamingService::NamingService(int port) : m_port(port), m_process(StartOn(port, m_data)) {}

void NamingService::Restart()
{
    // The old process must be gone before the new one starts, since both use the same port and
    // data folder; a plain assignment would start the new one first.
    m_process.reset();
    m_process = StartOn(m_port, m_data);
}

std::string NamingService::HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

std::string NamingService::Url() const { return "corbaloc::" + HostPort() + "/NameService"; }

}  // namespace testsupport
