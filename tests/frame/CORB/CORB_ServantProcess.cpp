#include "CORB_ServantProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "CORB/CORB_Orb.h"

CORB_ServantProcess::CORB_ServantProcess()
{
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(CORB_SERVANT_PROBE, CORB_SERVANT_PROBE, "-ORBendPoint", "giop:tcp:127.0.0.1:", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    for (std::string* line : {&m_ior, &m_failingIor}) {
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') *line += c;
        if (line->rfind("IOR:", 0) != 0) throw std::runtime_error("the servant probe printed no reference");
    }
    ::close(out[0]);
}

CORB_ServantProcess::~CORB_ServantProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

CORB::idlInterfaceVersion_ptr CORB_ServantProcess::Narrow(const std::string& ior)
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var object = orb->string_to_object(ior.c_str());
    return CORB::idlInterfaceVersion::_narrow(object);
}
