#include "TORB/TORB_ObjRefFactory.h"

#include <memory>

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CORB/CORB_Corbaloc.h"
#include "CORB/CORB_ObjectIdFunctions.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "TORB/TORB_Diagnostics.h"
#include "TORB/TORB_NameService.h"
#include "TORB/TORB_ObjRefCache.h"
#include "TORB/TORB_SystemBinders.h"
#include "diag/DIAG_LogMessage.h"
#include "idl/JOBL.hh"
#include "private/iTORB_Settings.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"TORB_ObjRefFactory";

// The process's cache and the naming-service access it guards, made at
// the first resolution (the lifetime is a registry value: a program that
// only prints its usage leaves the registry alone). The access goes before
// the cache at exit.
struct FactoryState {
    TORB_ObjRefCache cache{TORB_ObjRefCache::ReadLifetime(), nullptr};
    std::unique_ptr<TORB_NameService> nameService;
};

FactoryState& State()
{
    static FactoryState state;
    return state;
}

std::wstring Widen(const char* text) { return RWWString(text, RWWString::ascii).std(); }

// The kept access when it serves the host and port, else a new one in its
// place. The caller holds the cache's lock.
TORB_NameService& NameServiceFor(CORBA::ORB_ptr orb, const RWWString& requestedHost, int32_t port)
{
    const RWWString host = requestedHost.isNull() ? CNFG_GetPrimaryNodeName() : requestedHost;
    std::unique_ptr<TORB_NameService>& nameService = State().nameService;
    if (nameService != nullptr && nameService->Host() == host &&
        nameService->Port() == iTORB_Settings::EffectivePort(port)) {
        return *nameService;
    }
    nameService.reset();
    nameService = std::make_unique<TORB_NameService>(orb, requestedHost, port);
    return *nameService;
}

// The server of a job, from the job launcher of the primary node.
CORBA::Object_ptr ResolveJob(const RWWString& host, int32_t port, const char* job)
{
    TORB_ObjRefResolver<JOBL::idlJobLauncher> binder(JOBL::idlJobLauncher::InterfaceVersion, 0, false, host, port);
    JOBL::idlJobLauncher_var launcher = binder.Resolve(CNFG_GetPrimaryNodeName(), TORB_kJobLauncherObject);
    CORB::idlObjectId id{};
    CORB_ObjectIdFromString(id.objectId, job);
    CORBA::Object_var server = launcher->GetObjReferenceForJob(id);
    if (CORBA::is_nil(server)) {
        DIAG_LogMessage error('E', nullptr, kFile, __LINE__);
        error.stream() << L"The job launcher returned a nil object reference for the job " << Widen(job);
        error.log();
        throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::not_object, CosNaming::Name());
    }
    return server._retn();
}

// The factory's look-up: the cache under its lock, else `resolve` (still
// under the lock).
template <typename Resolve>
CORBA::Object_ptr Lookup(const RWWString& key, bool& fromCache, const wchar_t* successText, Resolve resolve)
{
    DIAG_DiagnosticControl& diagnostics = TORB_DiagnosticControl();
    TORB_ObjRefCache& cache = State().cache;
    LCMN_StaticCriticalSectionLock lock(cache.Lock());
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__, L"searching cache for obj ref " << key.std());
    cache.LogDump(L"obj ref cache BEFORE cache lookup: ");
    CORBA::Object_var reference;
    if (const TORB_ObjRefCache::Entry* entry = cache.Find(key)) {
        fromCache = true;
        reference = CORBA::Object::_duplicate(entry->reference);
        LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__,
                       L"cache hit, found obj ref, key = " << key.std());
    } else {
        fromCache = false;
        LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__,
                       L"cache miss, trying raw bind for obj ref " << key.std());
        reference = resolve();
        LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__, successText << key.std());
    }
    cache.LogDump(L"obj ref cache AFTER cache lookup: ");
    return reference._retn();
}

}  // namespace

TORB_ObjRefCache& TORB_ObjRefFactory::Cache() { return State().cache; }

CORBA::Object_ptr TORB_ObjRefFactory::ResolveMachineSpecific(CORBA::ORB_ptr orb, const RWWString& host, int32_t port,
                                                             const RWWString& computerName, const char* objectName,
                                                             bool& fromCache)
{
    const RWWString key = MakeKey(host, port, objectName, false, computerName);
    return Lookup(key, fromCache, L"resolve successful, key = ",
                  [&] { return NameServiceFor(orb, host, port).ResolveMachineSpecific(computerName, objectName); });
}

CORBA::Object_ptr TORB_ObjRefFactory::ResolveJobOrSingleton(CORBA::ORB_ptr orb, const RWWString& host, int32_t port,
                                                            const char* name, bool& fromCache, bool job)
{
    const RWWString key = MakeKey(host, port, name, job, RWWString());
    if (job) {
        return Lookup(key, fromCache, L"resolve successful, key = ", [&] { return ResolveJob(host, port, name); });
    }
    return Lookup(key, fromCache, L"resolve successful, , key = ",
                  [&] { return NameServiceFor(orb, host, port).ResolveJobOrSingleton(name, false); });
}

void TORB_ObjRefFactory::CacheMachineSpecific(const RWWString& host, int32_t port, const RWWString& computerName,
                                              const char* objectName, CORBA::Object_ptr reference, bool expires)
{
    State().cache.Insert(MakeKey(host, port, objectName, false, computerName), CORBA::Object::_duplicate(reference),
                         expires);
}

void TORB_ObjRefFactory::CacheJobOrSingleton(const RWWString& host, int32_t port, const char* name, bool job,
                                             CORBA::Object_ptr reference, bool expires)
{
    State().cache.Insert(MakeKey(host, port, name, job, RWWString()), CORBA::Object::_duplicate(reference), expires);
}

RWWString TORB_ObjRefFactory::MakeKey(const RWWString& host, int32_t port, const char* name, bool job,
                                      const RWWString& computerName)
{
    // The host ends with a colon, so that no host and port (or computer)
    // run together into another's key.
    std::wstring key = host.isNull() ? std::wstring() : host.std() + L":";
    if (!computerName.isNull()) {
        key += computerName.std() + L":";
    }
    key += std::to_wstring(port) + (job ? L":JOB:" : L":SINGLETON:") + Widen(name);
    LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                   L"constructed stringified obj ref: " << key);
    return RWWString(key);
}

std::string TORB_ObjRefFactory::NameServiceUrl(const RWWString& host, int32_t port)
{
    return CORB_CorbalocUrl(host.toAscii().std(), std::to_string(iTORB_Settings::EffectivePort(port)),
                            iTORB_Settings::NameServiceObjectKey());
}

CORBA::Object_ptr TORB_ObjRefFactory::ResolveNameService(CORBA::ORB_ptr orb, const RWWString& host, int32_t port)
{
    const std::string url = NameServiceUrl(host, port);
    LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Name Service URL: " << PlatformUtf8ToWide(url));
    return orb->string_to_object(url.c_str());
}
