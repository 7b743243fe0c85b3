#pragma once
// Lazily bound references to the workflow's singleton servers: the jacket
// directory, the spool server and the registered-file server. An object
// starts unbound; the first GetProxy finds the server in the primary
// node's naming service, narrows it, negotiates the interface's version and
// stores the reference in the process's cache (TORB_ObjRefResolver); later
// calls hand out the held reference without remote traffic.
//
// A failed bind leaves the object unbound, so the next GetProxy starts a
// complete new one. A CORBA system exception (the third TRANSIENT among
// them) is logged and becomes a COMN_Exception with the binding's code
// (1054053 jacket directory, 1054051 spool server, 1054052 registered-file
// server), or with 1054686 when it came from the naming service, which
// then never named the server; a COMN_Exception is logged and passed on;
// anything else (an incompatible interface version, say) reaches the
// caller unlogged.
//
// A binding object has no lock: it belongs to the thread that uses it.
#include "idl/JKDR.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"

template <typename I>
class AELM_ServerBinding {
public:
    // The bound reference, still owned by the binding.
    typename I::_ptr_type GetProxy();

private:
    typename I::_var_type m_holder;
};

extern template class AELM_ServerBinding<JKDR::idlJacketDirectory>;
extern template class AELM_ServerBinding<SPLS::idlSpoolServer>;
extern template class AELM_ServerBinding<RFIL::idlRegisteredFile>;

// "JacketDirectoryObject", version 8.
class AELM_JkdrServer : public AELM_ServerBinding<JKDR::idlJacketDirectory> {
public:
    virtual ~AELM_JkdrServer() = default;
};

// "SpoolServerObject", version 4.
class AELM_SpoolServer : public AELM_ServerBinding<SPLS::idlSpoolServer> {
public:
    virtual ~AELM_SpoolServer() = default;
};

// "RegisteredFileServiceObject", version 2.
class AELM_RegFileServer : public AELM_ServerBinding<RFIL::idlRegisteredFile> {};
