#pragma once
// A naming service of the test's own: omniNames on a free port of
// 127.0.0.1 (listening there only), with its data in a scratch folder,
// stopped by its process id when the object goes. Tests of several
// checkouts run side by side, so nothing about it is fixed.
#include <memory>
#include <string>

#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"

namespace testsupport {

class NamingService {
public:
    NamingService();
    // On the given port (throws std::runtime_error when it cannot start
    // there).
    explicit NamingService(int port);

    int Port() const { return m_port; }
    // "127.0.0.1:<port>"
    std::string HostPort() const;
    // The root context's URL: "corbaloc::127.0.0.1:<port>/NameService".
    std::string Url() const;
    ServerProcess& Process() { return *m_process; }
    // Stops omniNames by its process id (when it still runs) and starts it
    // again on the same port with the same data: the names bound before are
    // bound again.
    void Restart();

private:
    TempDir m_data;
    int m_port = 0;
    std::unique_ptr<ServerProcess> m_process;
};

}  // namespace testsupport
