#pragma once
// A workflow server down for a while, as tests of the programs make one
// around a task: velmo-peers stopped while the naming service still names
// its objects, or the naming service stopped while velmo-peers still
// serves. Brought back, each is on its port again, the peers' objects
// under their names.
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"

namespace testsupport {

enum class DownServer { kPeers, kNaming };

// "Peers" or "Naming", for the names of tests.
const char* NameOf(DownServer server);
// Stops the server by its process id.
void TakeDown(DownServer server, NamingService& naming, PeersServer& peers);
// Starts it again.
void BringBack(DownServer server, NamingService& naming, PeersServer& peers);

}  // namespace testsupport
