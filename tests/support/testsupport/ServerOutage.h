#pragma once
// A server down for a while, as tests of the programs make one around a
// task: velmo-peers stopped while the naming service still names its
// objects, the naming service stopped while velmo-peers still serves, or
// the catalogue's PostgreSQL server stopped (the test program's own,
// PostgresCluster::Shared, which a test of that outage gives its
// catalogue). Brought back, each is on its port again, the peers' objects
// under their names, the catalogue's databases as they were.
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"

namespace testsupport {

enum class DownServer { kPeers, kNaming, kCatalogue };

// "Peers", "Naming" or "Catalogue", for the names of tests.
const char* NameOf(DownServer server);
// Stops the server (the workflow servers by their process id).
void TakeDown(DownServer server, NamingService& naming, PeersServer& peers);
// Starts it again.
void BringBack(DownServer server, NamingService& naming, PeersServer& peers);

}  // namespace testsupport
