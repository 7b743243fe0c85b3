#pragma once
// The binder of one remote interface I: resolves the object through the
// factory (cache, naming service or job launcher), narrows it to I,
// negotiates the interface version the first time and stores the narrowed
// reference in the process's cache. Binders are short-lived objects of the
// interface's clients; what outlives them is the cache entry.
//
// A CORBA::TRANSIENT while narrowing or negotiating ends the attempt; after
// 2000 ms the next attempt starts with the same reference, three attempts
// in all. A reference that does not narrow to I raises CORBA::INV_OBJREF
// (completed no): nothing is negotiated or stored. Every other failure,
// IncompatibleVersions included, reaches the caller at once and nothing
// is stored, so the next binding resolves again. After a CORBA system
// exception the binder tells whether it came from the naming service
// (NamingServiceFailed): the server itself was then never asked.
#include <omniORB4/CORBA.h>

#include <cstdint>

#include "CORB/CORB_Orb.h"
#include "TORB/TORB_ObjRefFactory.h"
#include "rwtools/RWWString.h"

// The binders' shared steps (TORB_ObjRefResolver.cpp).
namespace TORB_Binding {
// Logs the reference that did not narrow to the interface and raises
// CORBA::INV_OBJREF.
[[noreturn]] void RaiseNotNarrowed(const char* repositoryId);
// After a TRANSIENT in attempt `attempt` (from 1): false when that was the
// last one; otherwise logs, sleeps 2000 ms and answers true.
bool RetryAfterTransient(int attempt, const CORBA::TRANSIENT& failure);
// The sleep between attempts; tests replace it (null: the real one).
using SleepFunction = void (*)(uint32_t milliseconds);
void SetSleep(SleepFunction sleep);
}  // namespace TORB_Binding

template <typename I>
class TORB_ObjRefResolver {
public:
    using Pointer = typename I::_ptr_type;

    // A second version of 0 is the version. Host empty: the primary node;
    // port 0 or 49101: "DefaultNSPort".
    TORB_ObjRefResolver(uint32_t version, uint32_t secondVersion, bool expires, const RWWString& host, int32_t port)
        : m_expires(expires), m_version(version), m_secondVersion(secondVersion == 0 ? version : secondVersion),
          m_host(host), m_port(port)
    {
    }

    // A machine-specific object, with the process ORB. The caller owns the
    // reference.
    Pointer Resolve(const RWWString& computerName, const char* objectName)
    {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        bool fromCache = false;
        CORBA::Object_var object = AskNamingService([&] {
            return TORB_ObjRefFactory::ResolveMachineSpecific(orb, m_host, m_port, computerName, objectName,
                                                              fromCache);
        });
        return Bind(object, fromCache, [&](CORBA::Object_ptr narrowed) {
            TORB_ObjRefFactory::CacheMachineSpecific(m_host, m_port, computerName, objectName, narrowed, m_expires);
        });
    }

    // A singleton servant (job false) or a job's server (job true, the name
    // being the job's id text).
    Pointer ResolveJobOrSingleton(CORBA::ORB_ptr orb, const char* name, bool job)
    {
        bool fromCache = false;
        m_namingServiceFailed = false;
        const auto resolve = [&] {
            return TORB_ObjRefFactory::ResolveJobOrSingleton(orb, m_host, m_port, name, fromCache, job);
        };
        // A job's server comes from the job launcher, not the naming service.
        CORBA::Object_var object = job ? resolve() : AskNamingService(resolve);
        return Bind(object, fromCache, [&](CORBA::Object_ptr narrowed) {
            TORB_ObjRefFactory::CacheJobOrSingleton(m_host, m_port, name, job, narrowed, m_expires);
        });
    }

    // Whether the last resolution failed with a CORBA system exception of
    // the naming service (or of reaching it).
    bool NamingServiceFailed() const { return m_namingServiceFailed; }

private:
    template <typename Resolve>
    CORBA::Object_ptr AskNamingService(Resolve resolve)
    {
        m_namingServiceFailed = false;
        try {
            return resolve();
        } catch (const CORBA::SystemException&) {
            m_namingServiceFailed = true;
            throw;
        }
    }

    template <typename Store>
    Pointer Bind(CORBA::Object_ptr object, bool fromCache, Store store)
    {
        for (int attempt = 1;; ++attempt) {
            try {
                typename I::_var_type narrowed = I::_narrow(object);
                if (CORBA::is_nil(narrowed)) {
                    TORB_Binding::RaiseNotNarrowed(I::_PD_repoId);
                }
                if (!fromCache) {
                    narrowed->NegotiateVersion(m_version, m_secondVersion);
                    store(narrowed.in());
                }
                return narrowed._retn();
            } catch (const CORBA::TRANSIENT& failure) {
                if (!TORB_Binding::RetryAfterTransient(attempt, failure)) {
                    throw;
                }
            }
        }
    }

    bool m_expires;
    uint32_t m_version;
    uint32_t m_secondVersion;
    RWWString m_host;
    int32_t m_port;
    bool m_namingServiceFailed = false;
};
