#pragma once
// The archive daemon's client: reports a completed medium to the daemon's
// medium database on this computer. It binds at its first call (through
// the process's reference cache, negotiating version 3 when the reference
// is new) and never lets a failure reach its caller: failures are logged
// and the archive task goes on. One thread uses a client.
#include "CORB/CORB_ObjectId.h"
#include "idl/ARCD.hh"

class ARCD_DaemonServer {
public:
    ARCD_DaemonServer() = default;
    ARCD_DaemonServer(const ARCD_DaemonServer&) = delete;
    ARCD_DaemonServer& operator=(const ARCD_DaemonServer&) = delete;

    // Never throws.
    void CompleteMedium(const CORB_ObjectId& mediumId);
    // Binds unless bound; COMN_Exception 1054074 after a CORBA system
    // exception, other COMN_Exceptions passed on.
    void Bind();

private:
    ARCD::idlMediumDatabase_var m_daemon;
};
