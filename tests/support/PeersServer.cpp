/*
 * Runs the peers program as a child and reads the calls it logs to a file. The constructor finds a
 * port that works, and Restart uses it again, so addresses from Url stay good across an outage.
 * Tests read the log at once with CallLog or wait with WaitForCalls until it has grown enough.
 */
#include "testsupport/PeersServer.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <stdexcept>

#include "testsupport/TestSupport.h"

namespace testsupport {

PeersServer::PeersServer(Settings settings) : m_settings(std::move(settings))
{
    m_process = StartOnFreePort([this](int port) {
        auto process = Start(port);
        // Reached only when the server got ready, because Start throws otherwise.
        m_port = port;
        return process;
    });
}

std::unique_ptr<ServerProcess> PeersServer::Start(int port) const
{
    std::vector<std::string> argv = {m_settings.executable, "--fixture", m_settings.fixture, "--port",
                                     std::to_string(port),  "--node",    m_settings.node,    "--log",
                                     m_settings.callLog};
    // Without a naming address the option is left out altogether.
    if (!m_settings.naming.empty()) {
        argv.push_back("--naming");
        argv.push_back(m_settings.naming);
    }
    return std::make_unique<ServerProcess>(argv, "velmo-peers ready on ", std::map<std::string, std::string>{},
                                           m_settings.readyTimeoutMs);
}

std::string PeersServer::Url(const std::string& object) const
{
    return "corbaloc::127.0.0.1:" + std::to_string(m_port) + "/" + object;
}

void PeersServer::Restart()
{
    // Ends the old server first, which frees the port for the new one.
    m_process.reset();
    m_process = Start(m_port);
}

std::vector<std::string> PeersServer::CallLog() const
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(m_settings.callLog));
    // A line still being written has no line end yet.
    for (std::string line; std::getline(in, line) && !in.eof();)
        lines.push_back(line);
    return lines;
}

// Answers whatever was logged when the count is reached or the time is over, so the caller must
// check the size itself. The log file must already exist, or the watch cannot be set.
std::vector<std::string> PeersServer::WaitForCalls(size_t count, int timeoutMs) const
{
    // The watch comes before the first reading, so no line written in
    // between goes unnoticed.
    const int watcher = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watcher < 0 || inotify_add_watch(watcher, m_settings.callLog.c_str(), IN_MODIFY) < 0) {
        if (watcher >= 0) ::close(watcher);
        throw std::runtime_error("cannot watch the call log " + m_settings.callLog);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> lines = CallLog();
    while (lines.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd change{watcher, POLLIN, 0};
        if (left <= 0 || ::poll(&change, 1, static_cast<int>(left)) <= 0) break;
        char events[4096];
        // The descriptor does not block, so this empties the queue and stops. Events left behind
        // would make the next poll return at once.
        while (::read(watcher, events, sizeof events) > 0) {
        }
        lines = CallLog();
    }
    ::close(watcher);
    return lines;
}

}  // namespace testsupport
