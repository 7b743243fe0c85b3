// A servant of CORB::idlInterfaceVersion for the remote tests. It prints
// its reference on one line and serves until ShutdownImplementation.
// Arguments are the ORB's (-ORBendPoint giop:tcp:127.0.0.1: ...); with
// "--exit" among them it only starts the ORB and returns from main.
//
// RaiseTestException takes commands in its text:
//   "failure"        raise the sample failure (testsupport/SampleFailure.h)
//   "transient N"    the next N calls of pid raise TRANSIENT (completed no)
//   "commfailure N"  the next N calls of pid raise COMM_FAILURE (completed maybe)
//   "sleep MS"       every later call of pid first sleeps MS milliseconds;
//                    calls sleeping when it comes wake at once
// pid answers how many times it has been called (failed calls included).
// NegotiateVersion serves versions 3 to 5.
//
// A second object, on the next line, answers every operation of
// idlInterfaceVersion with CORB::idlFailure, listed or not.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

#include "CORB/CORB_Orb.h"
#include "idl/CORB.hh"
#include "testsupport/SampleFailure.h"

namespace {

CORB::idlWString Units(const std::u16string& text)
{
    CORB::idlWString units;
    units.length(static_cast<CORBA::ULong>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) units[static_cast<CORBA::ULong>(i)] = text[i];
    return units;
}

class Servant : public POA_CORB::idlInterfaceVersion {
public:
    explicit Servant(CORBA::ORB_ptr orb) : m_orb(CORBA::ORB::_duplicate(orb)) {}

    void RaiseTestException(const CORB::idlObjectId&, const char* text) override
    {
        std::istringstream command(text);
        std::string verb;
        long value = 0;
        command >> verb >> value;
        if (verb == "failure") throw testsupport::SampleFailure();
        if (verb == "transient") m_transient = value;
        if (verb == "commfailure") m_commFailure = value;
        if (verb == "sleep") {
            std::lock_guard<std::mutex> lock(m_sleepMutex);
            m_sleepMs = value;
            ++m_sleepCommands;
            m_sleepChanged.notify_all();
        }
    }

    void ShutdownImplementation(const CORB::idlObjectId&) override { m_orb->shutdown(false); }

    CORB::idlUlong NegotiateVersion(CORB::idlUlong clientVersion, CORB::idlUlong) override
    {
        if (clientVersion < 3) {
            throw CORB::idlInterfaceVersion::IncompatibleVersions(CORB::idlInterfaceVersion::CORB_IVClientVersionTooOld, 3, 5);
        }
        if (clientVersion > 5) {
            throw CORB::idlInterfaceVersion::IncompatibleVersions(CORB::idlInterfaceVersion::CORB_IVServerVersionTooOld, 3, 5);
        }
        return clientVersion;
    }

    CORB::idlUlong pid() override
    {
        CORB::idlUlong calls = ++m_calls;
        Sleep();
        if (m_transient > 0) {
            --m_transient;
            throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
        }
        if (m_commFailure > 0) {
            --m_commFailure;
            throw CORBA::COMM_FAILURE(0, CORBA::COMPLETED_MAYBE);
        }
        return calls;
    }

private:
    // The sleep of a call of pid, cut short by the next sleep command.
    void Sleep()
    {
        std::unique_lock<std::mutex> lock(m_sleepMutex);
        const long commands = m_sleepCommands;
        m_sleepChanged.wait_for(lock, std::chrono::milliseconds(m_sleepMs),
                                [&] { return m_sleepCommands != commands; });
    }

    CORBA::ORB_var m_orb;
    std::atomic<long> m_transient{0};
    std::atomic<long> m_commFailure{0};
    std::mutex m_sleepMutex;
    std::condition_variable m_sleepChanged;
    long m_sleepMs = 0;
    long m_sleepCommands = 0;
    std::atomic<CORB::idlUlong> m_calls{0};
};

// Answers every request with CORB::idlFailure, whatever the operation lists.
class FailingServant : public PortableServer::DynamicImplementation {
public:
    explicit FailingServant(CORBA::ORB_ptr orb) : m_orb(CORBA::ORB::_duplicate(orb)) {}

    void invoke(CORBA::ServerRequest_ptr request) override
    {
        CORBA::NVList_ptr arguments;
        m_orb->create_list(0, arguments);
        std::string operation = request->operation();
        if (operation == "NegotiateVersion") {
            arguments->add(CORBA::ARG_IN)->value()->replace(CORBA::_tc_ulong, nullptr);
            arguments->add(CORBA::ARG_IN)->value()->replace(CORBA::_tc_ulong, nullptr);
        } else if (operation == "RaiseTestException") {
            arguments->add(CORBA::ARG_IN)->value()->replace(CORB::_tc_idlObjectId, nullptr);
            arguments->add(CORBA::ARG_IN)->value()->replace(CORBA::_tc_string, nullptr);
        }
        request->arguments(arguments);
        CORBA::Any failure;
        failure <<= CORB::idlFailure(77, Units(u"unlisted"), CORB::idlDetailParameterSeq(), CORB::idlFailureInfoSeq());
        request->set_exception(failure);
    }

    char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override
    {
        return CORBA::string_dup(CORB::idlInterfaceVersion::_PD_repoId);
    }

private:
    CORBA::ORB_var m_orb;
};

}  // namespace

int main(int argc, char** argv)
{
    try {
        CORB_Orb::Init(argc, argv, false, nullptr);
        for (int i = 1; i < argc; ++i) {
            if (std::strcmp(argv[i], "--exit") == 0) return 0;  // the ORB is left to the exit
        }
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        CORBA::Object_var poaObject = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObject);
        Servant* servant = new Servant(orb);
        PortableServer::ObjectId_var id = poa->activate_object(servant);
        CORBA::Object_var reference = poa->id_to_reference(id);
        CORBA::String_var ior = orb->object_to_string(reference);
        FailingServant* failing = new FailingServant(orb);
        PortableServer::ObjectId_var failingId = poa->activate_object(failing);
        CORBA::Object_var failingReference = poa->id_to_reference(failingId);
        CORBA::String_var failingIor = orb->object_to_string(failingReference);
        poa->the_POAManager()->activate();
        std::printf("%s\n%s\n", static_cast<const char*>(ior), static_cast<const char*>(failingIor));
        std::fflush(stdout);
        orb->run();
        servant->_remove_ref();
        failing->_remove_ref();
        CORB_Orb::Shutdown();
        return 0;
    } catch (const CORBA::Exception& error) {
        std::fprintf(stderr, "servant probe: %s\n", error._name());
        return 1;
    }
}
