/*
 * Takes one of three servers down and brings it back, chosen by a DownServer value, so that one
 * test body can cover each outage. Any value other than kPeers and kNaming means the PostgreSQL
 * cluster shared by the whole program.
 */
#include "testsupport/ServerOutage.h"

#include <csignal>

#include "testsupport/PostgresCluster.h"

namespace testsupport {

const char* NameOf(DownServer server)
{
    switch (server) {
    case DownServer::kPeers:
        return "Peers";
    case DownServer::kNaming:
        return "Naming";
    default:
        return "Catalogue";
    }
}

void TakeDown(DownServer server, NamingService& naming, PeersServer& peers)
{
    switch (server) {
    case DownServer::kPeers:
        // Only the process ends; the PeersServer keeps its settings and port for BringBack.
        peers.Process().Stop(SIGTERM);
        break;
    case DownServer::kNaming:
        naming.Process().Stop(SIGTERM);
        break;
    default:
        PostgresCluster::Shared().Stop();
    }
}

void BringBack(DownServer server, NamingService& naming, PeersServer& peers)
{
    switch (server) {
    case DownServer::kPeers:
        peers.Restart();
        break;
    case DownServer::kNaming:
        naming.Restart();
        break;
    default:
        PostgresCluster::Shared().Start();
    }
}

}  // namespace testsupport
