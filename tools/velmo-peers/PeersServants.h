#pragma once
// The objects velmo-peers serves: the jacket directory and the
// registered-file service (singleton servants) and the archive daemon's
// medium database and the file daemon (machine-specific objects). Their
// object keys are the names they are bound under, so that a reference
// stays good across a restart on the same port.
#include <vector>

#include "PeersServant.h"

inline constexpr const char* kJacketDirectoryObject = "JacketDirectoryObject";
inline constexpr const char* kRegisteredFileObject = "RegisteredFileServiceObject";
inline constexpr const char* kArchiveServerObject = "ArchiveServerObject";
inline constexpr const char* kFileServerObject = "FileServerObject";

struct PeersServedObject {
    const char* name;
    bool machineSpecific;   // bound below the node's name, else a singleton servant
    PeersServant* servant;  // one reference, the caller's
};

std::vector<PeersServedObject> PeersMakeServants(PeersContext& context);
