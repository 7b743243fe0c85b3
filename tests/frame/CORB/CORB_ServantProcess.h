#pragma once
// The servant probe in a child process, listening on 127.0.0.1 only; the
// reference it printed, narrowed in this process's ORB. The child is
// stopped when the object goes.
#include <string>

#include "idl/CORB.hh"
#include "testsupport/ServerProcess.h"

class CORB_ServantProcess {
public:
    CORB_ServantProcess();

    const std::string& Ior() const { return m_ior; }
    // Needs CORB_Orb::Init first. The failing object answers every
    // operation with CORB::idlFailure.
    CORB::idlInterfaceVersion_ptr Reference() const { return Narrow(m_ior); }
    CORB::idlInterfaceVersion_ptr FailingReference() const { return Narrow(m_failingIor); }

private:
    static CORB::idlInterfaceVersion_ptr Narrow(const std::string& ior);

    testsupport::ServerProcess m_process;
    std::string m_ior;
    std::string m_failingIor;
};
