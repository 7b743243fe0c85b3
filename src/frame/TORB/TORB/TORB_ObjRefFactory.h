#pragma once
// Where binders get object references: the process's cache first, then the
// naming service of the requested host (machine-specific objects and
// singleton servants) or, for a job's own server, the job launcher.
// The factory keeps one naming-service access (TORB_NameService) for the
// last host and port asked; a request for another host or another
// (effective) port replaces it.
//
// Keys: [host ":"] [computer ":"] port ":SINGLETON:" object (machine-
// specific and singleton) and [host ":"] port ":JOB:" job, the port as the
// binder gave it (before 0 or 49101 become "DefaultNSPort"): the archive
// daemon of NODE1 under the primary node's default naming service is
// "NODE1:49101:SINGLETON:ArchiveServerObject".
//
// The cache's lock is held from the key search to the end of the
// resolution, remote calls included, so the resolutions of a process never
// overlap. The factory does not store what it resolves: the binder stores
// the reference once it is narrowed and its version negotiated.
#include <omniORB4/CORBA.h>

#include <cstdint>
#include <string>

#include "rwtools/RWWString.h"

class TORB_ObjRefCache;

// The port every binder names: the naming service's default port
// ("DefaultNSPort"); 0 means the same.
inline constexpr int32_t TORB_kDefaultNameServicePort = 49101;

class TORB_ObjRefFactory {
public:
    // New references the caller owns; fromCache tells where they came from.
    // Naming failures (NotFound, CannotProceed, InvalidName), system
    // exceptions and the job launcher's CORB::idlFailure reach the caller
    // after their log entries; a job launcher that answers nil for a job
    // raises NotFound (not an object).
    static CORBA::Object_ptr ResolveMachineSpecific(CORBA::ORB_ptr orb, const RWWString& host, int32_t port,
                                                    const RWWString& computerName, const char* objectName,
                                                    bool& fromCache);
    static CORBA::Object_ptr ResolveJobOrSingleton(CORBA::ORB_ptr orb, const RWWString& host, int32_t port,
                                                   const char* name, bool& fromCache, bool job);
    // Store a duplicate of the reference under its key.
    static void CacheMachineSpecific(const RWWString& host, int32_t port, const RWWString& computerName,
                                     const char* objectName, CORBA::Object_ptr reference, bool expires);
    static void CacheJobOrSingleton(const RWWString& host, int32_t port, const char* name, bool job,
                                    CORBA::Object_ptr reference, bool expires);
    static RWWString MakeKey(const RWWString& host, int32_t port, const char* name, bool job,
                             const RWWString& computerName);

    // The naming service's root reference (not narrowed) from its URL.
    static CORBA::Object_ptr ResolveNameService(CORBA::ORB_ptr orb, const RWWString& host, int32_t port);
    // "corbaloc::1.2@" + host + ":" + port + "/" + "NameServiceObjectKey",
    // with "DefaultNSPort" for the ports 0 and 49101.
    static std::string NameServiceUrl(const RWWString& host, int32_t port);

    // The process's cache.
    static TORB_ObjRefCache& Cache();
};
