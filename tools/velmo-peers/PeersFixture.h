#pragma once
// What velmo-peers serves, read from its JSON fixture (README of the tool
// and docs/design.md): jackets with their names, root folders, registered
// files, hot folders and jacket-server records, the fork kind of each file
// server, the media, the front-end servers (DFEs), the job servers, and
// per operation the failures, delays and version ranges to inject. The state
// that calls change (on-line states, job statuses, completed media, the
// TRANSIENTs still to raise) is kept under one lock.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "idl/CORB.hh"
#include "idl/DFEM.hh"
#include "idl/JCKD.hh"
#include "idl/JKDR.hh"
#include "idl/PFIL.hh"
#include "idl/RFIL.hh"

struct PeersJacket {
    CORB::idlObjectId id{};
    JCKD::idlJacketName name;
    // The names the jacket is renamed to, one after each look-up of its
    // name: a jacket renamed while a task runs. The last one stays.
    std::vector<JCKD::idlJacketName> renamedTo;
    PFIL::idlFileLocation rootFolder{};
    std::vector<RFIL::idlRegisteredFileInfo> files;
    std::vector<PFIL::idlFileLocation> hotFolders;
    bool virtualPrinters = true;  // what enabling or disabling its virtual printers answers
    JKDR::idlJacketServerInfo serverInfo{};
};

// A job the job launcher knows: its server, or a nil reference.
struct PeersJobServer {
    CORB::idlObjectId job{};
    bool nil = false;
};

// What is injected into one operation ("JKDR::idlJacketDirectory::GetJacketName").
struct PeersInjection {
    unsigned delayMs = 0;
    unsigned transients = 0;  // the first calls that raise TRANSIENT
    std::optional<CORB::idlFailure> failure;
    std::optional<CORB::idlInterfaceVersion::IncompatibleVersions> incompatible;
    std::optional<std::pair<CORBA::ULong, CORBA::ULong>> versions;  // NegotiateVersion's lowest and highest
};

class PeersFixture {
public:
    // Throws std::runtime_error naming the place of a fault.
    static std::unique_ptr<PeersFixture> Load(const std::string& path);

    const PeersJacket* Jacket(const CORB::idlObjectId& id) const;
    const RFIL::idlRegisteredFileInfo* File(const CORB::idlObjectId& id) const;
    // The fork kind of a node name: a server ("FILER") or a server's share
    // ("\\FILER\jobs", as the backup factory asks), whose kind is the
    // share's entry, else its server's. Names compare without regard to
    // case; 0, a file system not known, for names the fixture omits.
    CORBA::ULong ForkKind(const std::string& node) const;
    const std::vector<DFEM::idlDFEInfo>& Dfes() const { return m_dfes; }
    const std::vector<PeersJobServer>& JobServers() const { return m_jobServers; }
    const PeersJobServer* JobServer(const CORB::idlObjectId& job) const;
    const PeersInjection* Injection(const std::string& operation) const;
    // The operations the fixture injects into, to be checked against the
    // served ones.
    std::vector<std::string> InjectedOperations() const;

    // Whether the call raises TRANSIENT (one less is left then).
    bool TakeTransient(const std::string& operation);
    // The jacket's name as a look-up finds it now; the jacket then takes
    // its next name of "renamedTo".
    JCKD::idlJacketName TakeName(const PeersJacket& jacket);
    bool HasMedium(const CORB::idlObjectId& medium) const;

private:
    std::vector<PeersJacket> m_jackets;
    std::map<std::string, size_t> m_jacketIndex;                   // id octets -> jacket
    std::map<std::string, std::pair<size_t, size_t>> m_fileIndex;  // id octets -> jacket, file
    std::map<std::string, CORBA::ULong> m_forkKinds;               // upper-case server or \\SERVER\SHARE
    std::map<std::string, PeersInjection> m_injections;
    std::set<std::string> m_media;  // id octets
    std::vector<DFEM::idlDFEInfo> m_dfes;
    std::vector<PeersJobServer> m_jobServers;
    std::map<std::string, size_t> m_jobIndex;  // id octets -> job server

    std::mutex m_mutex;
    std::map<std::string, unsigned> m_transientsLeft;
    std::map<const PeersJacket*, size_t> m_renames;  // jacket -> names of "renamedTo" taken
};
