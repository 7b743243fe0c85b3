#pragma once
// velmo-peers, the workflow peers server, in a child process on a free
// port of 127.0.0.1 (the port stays across Restart), registered in the
// given naming service, with its call log in the given file.
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ServerProcess.h"

namespace testsupport {

class PeersServer {
public:
    struct Settings {
        std::string executable;  // the velmo-peers program
        std::string fixture;     // its JSON fixture
        std::string callLog;     // the call log it appends to
        std::string naming;      // "host:port" of the naming service; empty: none
        std::string node = "PEERNODE";
        // How long its start may take to say it is ready: it reads the
        // whole fixture first, which for a benchmark's job of a million
        // files takes longer than a test's fixture on a loaded machine.
        int readyTimeoutMs = 30000;
    };

    explicit PeersServer(Settings settings);

    int Port() const { return m_port; }
    // "corbaloc::127.0.0.1:<port>/<object>": the objects' keys are their names.
    std::string Url(const std::string& object) const;
    // Stops the server by its process id and starts it again on the same port.
    void Restart();
    // The call log's whole lines so far.
    std::vector<std::string> CallLog() const;
    // The call log's lines once it has at least `count` (calls that answer
    // nothing, oneway ones, are logged when their work is done), or what
    // it has when the time runs out.
    std::vector<std::string> WaitForCalls(size_t count, int timeoutMs = 60000) const;
    ServerProcess& Process() { return *m_process; }

private:
    std::unique_ptr<ServerProcess> Start(int port) const;

    Settings m_settings;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};

}  // namespace testsupport
