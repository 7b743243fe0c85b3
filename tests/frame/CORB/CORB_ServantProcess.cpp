/*
 * Starts the servant probe on a loopback port the system picks and takes the two references it
 * prints, in that order; a missing second one is an error. Narrowing goes through this process's
 * ORB.
 */
#include "CORB_ServantProcess.h"

#include <stdexcept>

#include "CORB/CORB_Orb.h"

CORB_ServantProcess::CORB_ServantProcess()
    : m_process({CORB_SERVANT_PROBE, "-ORBendPoint", "giop:tcp:127.0.0.1:"}, "IOR:"), m_ior(m_process.ReadyLine()),
      m_failingIor(m_process.WaitForLine("IOR:").value_or(""))
{
    if (m_failingIor.empty()) throw std::runtime_error("the servant probe printed no second reference");
}

CORB::idlInterfaceVersion_ptr CORB_ServantProcess::Narrow(const std::string& ior)
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    return CORB::idlInterfaceVersion::_narrow(object);
}
