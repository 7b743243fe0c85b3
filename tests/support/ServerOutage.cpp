#include "testsupport/ServerOutage.h"

#include <csignal>

namespace testsupport {

const char* NameOf(DownServer server) { return server == DownServer::kPeers ? "Peers" : "Naming"; }

void TakeDown(DownServer server, NamingService& naming, PeersServer& peers)
{
    ServerProcess& process = server == DownServer::kPeers ? peers.Process() : naming.Process();
    process.Stop(SIGTERM);
}

void BringBack(DownServer server, NamingService& naming, PeersServer& peers)
{
    if (server == DownServer::kPeers) {
        peers.Restart();
    } else {
        naming.Restart();
    }
}

}  // namespace testsupport
