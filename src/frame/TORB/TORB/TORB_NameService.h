#pragma once
// Access to one host's naming service: its root context, found through a
// "corbaloc" URL (TORB_ObjRefFactory::ResolveNameService), and the
// resolution of the system's three kinds of object name below it:
//   machine-specific  "Velmo", "MachineSpecific", converted computer name, object
//   job               "Velmo", "Jobs", name
//   singleton         "Velmo", "SingletonServants", name
// every component of kind "". Each naming failure is logged with the
// name's text (\Velmo\...) and then reaches the caller unchanged.
//
// The factory keeps one object per process and uses it only under the
// cache's lock; the object has no lock of its own.
#include <omniORB4/Naming.hh>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "rwtools/RWWString.h"

class TORB_NameService {
public:
    // An empty host means the primary node (SYSTEM "PrimaryNodeName"); port
    // 0 or 49101 means "DefaultNSPort". A root reference that is nil or no
    // naming context raises CORBA::INV_OBJREF; every failure is logged
    // ("unable to resolve Name Service ...") and reaches the caller.
    TORB_NameService(CORBA::ORB_ptr orb, const RWWString& host, int32_t port);
    TORB_NameService(const TORB_NameService&) = delete;
    TORB_NameService& operator=(const TORB_NameService&) = delete;

    // New references the caller owns.
    CORBA::Object_ptr ResolveMachineSpecific(const RWWString& computerName, const char* objectName);
    CORBA::Object_ptr ResolveJobOrSingleton(const char* name, bool job);
    // A nil result is logged and raised as NotFound (not an object).
    CORBA::Object_ptr Resolve(const CosNaming::Name& name);

    // The computer name's component, byte for byte as the servers bind it:
    // each UTF-16 unit up to the first zero unit, a unit below 0x100 as its
    // byte, any other as "[N]", N the sum of its two bytes read as signed
    // 8-bit values, modulo 65536. The caller upper-cases first.
    static std::string ConvertComputerName(const RWWString& name);
    // "\Velmo\MachineSpecific\NODE1\ArchiveServerObject"
    static std::wstring NameText(const CosNaming::Name& name);
    // The name a machine-specific object of the computer is bound under.
    static CosNaming::Name MachineSpecificName(const RWWString& computerName, const char* objectName);
    // The name of those component ids, each of kind "".
    static CosNaming::Name MakeName(std::initializer_list<const char*> ids);

    // The host (the primary node's name when constructed with none) and the
    // port the service was asked on.
    const RWWString& Host() const { return m_host; }
    uint32_t Port() const { return m_port; }

private:
    CosNaming::NamingContext_var m_root;
    RWWString m_host;
    uint32_t m_port;
};
