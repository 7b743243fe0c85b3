#pragma once
// The objects velmo-peers serves: the jacket directory, the registered-file
// service, the spool server and the front-end manager (singleton
// servants), the archive daemon's medium database, the file daemon and the
// job launcher (machine-specific objects), and the job servers that the
// job launcher hands out (bound nowhere). Their object keys are fixed (the
// names they are bound under; "JobServer-<job id>"), so that a reference
// stays good across a restart on the same port.
#include <string>
#include <vector>

#include "PeersServant.h"

inline constexpr const char* kJacketDirectoryObject = "JacketDirectoryObject";
inline constexpr const char* kRegisteredFileObject = "RegisteredFileServiceObject";
inline constexpr const char* kSpoolServerObject = "SpoolServerObject";
inline constexpr const char* kDFEManagerObject = "DFEManagerObject";
inline constexpr const char* kArchiveServerObject = "ArchiveServerObject";
inline constexpr const char* kFileServerObject = "FileServerObject";
inline constexpr const char* kJobLauncherObject = "JobLauncherObject";

enum class PeersBinding {
    Singleton,        // Velmo/SingletonServants/<name>
    MachineSpecific,  // Velmo/MachineSpecific/<node>/<name>
    None,             // reached through another object's answer only
};

struct PeersServedObject {
    std::string key;  // the object key, and the name it is bound under
    PeersBinding binding;
    PeersServant* servant;  // one reference, the caller's
};

std::vector<PeersServedObject> PeersMakeServants(PeersContext& context);
