// velmo-peers: the "workflow peers" server of the tests, soak runs and
// demos. It serves the jacket directory, the registered-file service, the
// spool server, the front-end manager, the archive daemon's medium
// database, the file daemon, the job launcher and its job servers from a
// JSON fixture on one port of 127.0.0.1, registers them in a naming
// service, writes every call to a call log and prints a ready line. It
// stops at SIGTERM or SIGINT. The command line follows the tools'
// convention (ToolCommandLine.h).
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include <omniORB4/Naming.hh>

#include "CORB/CORB_Corbaloc.h"
#include "PeersServants.h"
#include "ToolCommandLine.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

const char kUsage[] =
    "usage: velmo-peers --fixture FILE --port PORT [--naming HOST:PORT] [--naming-wait SECONDS] [--node NAME]\n"
    "                   [--log FILE]\n"
    "  --fixture FILE     the JSON fixture: jackets (registered files, hot folders, jacket-server\n"
    "                     records), fork kinds, media, DFEs, job servers, injections\n"
    "  --port PORT        the port of 127.0.0.1 to listen on (object keys are fixed: a restart on the\n"
    "                     same port keeps every reference good)\n"
    "  --naming HOST:PORT the naming service to register in (Velmo/SingletonServants/...,\n"
    "                     Velmo/MachineSpecific/NODE/...); none without it\n"
    "  --naming-wait SECONDS\n"
    "                     how long to wait for that naming service while it does not answer yet (it\n"
    "                     is started at the same time, say), asking again every 200 ms; then the\n"
    "                     start fails (default 60, 0: one try)\n"
    "  --node NAME        the node name of the machine-specific objects (default: this computer's)\n"
    "  --log FILE         the call log, one JSON line per call (appended)\n";

// Seconds a start waits for its naming service by default, and at most.
constexpr long kDefaultNamingWait = 60;
constexpr long kLongestNamingWait = 86400;
// The pause between two tries to reach it.
constexpr std::chrono::milliseconds kNamingRetryPause(200);

struct Options {
    std::string fixture;
    int port = 0;
    std::string naming;
    long namingWait = kDefaultNamingWait;
    std::string node;
    std::string log;
};

[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "velmo-peers: %s\n", text.c_str());
    std::exit(toolcli::kExitFailed);
}

[[noreturn]] void Usage(const std::string& reason) { std::exit(toolcli::UsageError("velmo-peers", reason, kUsage)); }

// An option's value that must be a whole number from low to high: the
// number, else a usage error that says what is asked.
long WholeNumber(const std::string& name, const std::string& value, long low, long high, const std::string& asked)
{
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || value[0] < '0' || value[0] > '9' || *end != '\0' || errno != 0 || number < low ||
        number > high)
        Usage(name + " " + value + ": " + asked);
    return number;
}

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (toolcli::IsHelp(name)) std::exit(toolcli::PrintUsage(kUsage));
        if (name != "--fixture" && name != "--port" && name != "--naming" && name != "--naming-wait" &&
            name != "--node" && name != "--log")
            Usage("unknown option " + name);
        if (i + 1 >= argc) Usage(name + " without a value");
        const std::string value = argv[++i];
        if (name == "--fixture") {
            options.fixture = value;
        } else if (name == "--port") {
            options.port = static_cast<int>(WholeNumber(name, value, 1, 65535, "a port from 1 to 65535"));
        } else if (name == "--naming") {
            options.naming = value;
        } else if (name == "--naming-wait") {
            options.namingWait = WholeNumber(name, value, 0, kLongestNamingWait,
                                             "whole seconds from 0 to " + std::to_string(kLongestNamingWait));
        } else if (name == "--node") {
            options.node = value;
        } else {
            options.log = value;
        }
    }
    if (options.fixture.empty() || options.port == 0) Usage("--fixture and --port are needed");
    return options;
}

// This computer's name in capitals, as the naming service's machine-specific
// names carry it.
std::string ComputerName()
{
    wchar_t name[256];
    DWORD size = sizeof name / sizeof name[0];
    if (!GetComputerNameW(name, &size)) Fail("cannot read this computer's name");
    return PlatformWideToUtf8(std::wstring(name, size));
}

CosNaming::Name Name(std::initializer_list<std::string> ids)
{
    CosNaming::Name name;
    name.length(static_cast<CORBA::ULong>(ids.size()));
    CORBA::ULong i = 0;
    for (const std::string& id : ids) {
        name[i].id = id.c_str();
        name[i].kind = "";
        ++i;
    }
    return name;
}

// The context below `parent` of that name, made when it is not there.
CosNaming::NamingContext_ptr Context(CosNaming::NamingContext_ptr parent, const std::string& id)
{
    const CosNaming::Name name = Name({id});
    try {
        return parent->bind_new_context(name);
    } catch (const CosNaming::NamingContext::AlreadyBound&) {
        CORBA::Object_var object = parent->resolve(name);
        return CosNaming::NamingContext::_narrow(object);
    }
}

// A stop signal, taken by the thread that waits for them: the ORB is shut
// down, and a registration that waits for its naming service gives up at
// once.
class StopRequest {
public:
    void Set()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopped = true;
        m_changed.notify_all();
    }
    bool IsSet()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_stopped;
    }
    // Waits for the pause to pass or for the stop; true once stopped.
    bool WaitFor(std::chrono::milliseconds pause)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, pause, [this] { return m_stopped; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

// Whether the naming service did not answer at all: nothing listens at
// its address yet, or the connection broke before an answer.
bool IsNotAnswering(const CORBA::SystemException& error)
{
    return CORBA::TRANSIENT::_downcast(&error) != nullptr || CORBA::COMM_FAILURE::_downcast(&error) != nullptr;
}

// Binds the served objects in the naming service (its root context at the
// URL), making the contexts that are not there; every step may be made
// again.
void RegisterOnce(CORBA::ORB_ptr orb, const std::string& url, const Options& options,
                  const std::vector<PeersServedObject>& served, PortableServer::POA_ptr poa)
{
    CORBA::Object_var object = orb->string_to_object(url.c_str());
    CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(object);
    if (CORBA::is_nil(root)) Fail(url + " is no naming context");
    CosNaming::NamingContext_var velmo = Context(root, "Velmo");
    CosNaming::NamingContext_var singletons = Context(velmo, "SingletonServants");
    CosNaming::NamingContext_var machines = Context(velmo, "MachineSpecific");
    CosNaming::NamingContext_var node = Context(machines, options.node);
    for (const PeersServedObject& object : served) {
        if (object.binding == PeersBinding::None) continue;
        PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(object.key.c_str());
        CORBA::Object_var reference = poa->create_reference_with_id(id.in(), object.servant->RepositoryId().c_str());
        CosNaming::NamingContext_ptr context =
            object.binding == PeersBinding::MachineSpecific ? node.in() : singletons.in();
        context->rebind(Name({object.key}), reference);
    }
}

// Registers in the naming service, which may not answer yet (started at
// the same time): asked again every 200 ms for up to the options' wait,
// with one line on standard error when the waiting begins, and a failure
// naming its address when the wait is over. False when a stop signal came
// first.
bool Register(CORBA::ORB_ptr orb, const Options& options, const std::vector<PeersServedObject>& served,
              PortableServer::POA_ptr poa, StopRequest& stop)
{
    // "host:port" of an omniNames, which publishes its root context as "NameService".
    const size_t colon = options.naming.rfind(':');
    const std::string url =
        CORB_CorbalocUrl(options.naming.substr(0, colon),
                         colon == std::string::npos ? "" : options.naming.substr(colon + 1), "NameService");
    const std::string wait = std::to_string(options.namingWait) + " s";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.namingWait);
    bool waiting = false;
    for (;;) {
        try {
            RegisterOnce(orb, url, options, served, poa);
            return true;
        } catch (const CORBA::SystemException& error) {
            if (stop.IsSet()) return false;
            if (!IsNotAnswering(error)) {
                Fail("cannot register in the naming service " + url + ": " + error._name());
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                Fail("the naming service " + url + " did not answer within " + wait + " (" + error._name() +
                     "): is it started, on that address?");
            }
            if (!waiting) {
                waiting = true;
                std::fprintf(stderr, "velmo-peers: waiting up to %s for the naming service %s (%s)\n", wait.c_str(),
                             url.c_str(), error._name());
                std::fflush(stderr);
            }
        } catch (const CORBA::Exception& error) {
            if (stop.IsSet()) return false;
            Fail("cannot register in the naming service " + url + ": " + error._name());
        }
        if (stop.WaitFor(kNamingRetryPause)) return false;
    }
}

// Every injection names an operation that is served: a misspelt one would
// silently inject nothing.
void CheckInjections(const PeersFixture& fixture, const std::vector<PeersServedObject>& served)
{
    std::set<std::string> operations;
    for (const PeersServedObject& object : served) {
        for (const std::string& operation : object.servant->Operations())
            operations.insert(operation);
    }
    operations.insert("RFIL::idlJacketFileInfoIterator::next_n");
    operations.insert("RFIL::idlJacketFileInfoIterator::destroy");
    for (const std::string& injected : fixture.InjectedOperations()) {
        if (operations.count(injected) != 0) continue;
        std::string known;
        for (const std::string& operation : operations)
            known += "\n  " + operation;
        Fail("injections[\"" + injected + "\"]: no such operation is served; these are:" + known);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options = ParseOptions(argc, argv);
    if (options.node.empty()) options.node = ComputerName();
    std::unique_ptr<PeersFixture> fixture;
    try {
        fixture = PeersFixture::Load(options.fixture);
    } catch (const std::exception& error) {
        Fail(error.what());
    }

    // The ORB's threads inherit the mask: only the waiting thread takes
    // the stop signals.
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    try {
        const std::string endPoint = "giop:tcp:127.0.0.1:" + std::to_string(options.port);
        const char* orbArguments[] = {"velmo-peers", "-ORBendPoint", endPoint.c_str()};
        int orbArgc = 3;
        CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, const_cast<char**>(orbArguments));
        CORBA::Object_var object = orb->resolve_initial_references("omniINSPOA");
        PortableServer::POA_var fixedKeys = PortableServer::POA::_narrow(object);
        object = orb->resolve_initial_references("RootPOA");
        PortableServer::POA_var root = PortableServer::POA::_narrow(object);

        PeersCallLog log(options.log);
        PeersContext context;
        context.orb = CORBA::ORB::_duplicate(orb);
        context.objectPoa = PortableServer::POA::_duplicate(fixedKeys);
        context.iteratorPoa = PortableServer::POA::_duplicate(root);
        context.fixture = fixture.get();
        context.log = &log;

        const std::vector<PeersServedObject> served = PeersMakeServants(context);
        CheckInjections(*fixture, served);
        for (const PeersServedObject& servedObject : served) {
            PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(servedObject.key.c_str());
            fixedKeys->activate_object_with_id(id, servedObject.servant);
            servedObject.servant->_remove_ref();
        }
        for (PortableServer::POA_ptr poa : {fixedKeys.in(), root.in()}) {
            PortableServer::POAManager_var manager = poa->the_POAManager();
            manager->activate();
        }
        StopRequest stop;
        std::thread stopper([&orb, &stops, &stop] {
            int signal = 0;
            sigwait(&stops, &signal);
            stop.Set();
            orb->shutdown(false);
        });
        if (options.naming.empty() || Register(orb, options, served, fixedKeys, stop)) {
            std::printf("velmo-peers ready on 127.0.0.1:%d node %s\n", options.port, options.node.c_str());
            std::fflush(stdout);
            orb->run();
        }
        stopper.join();
        orb->destroy();
    } catch (const CORBA::Exception& error) {
        Fail(std::string("CORBA ") + error._name() + " (is port " + std::to_string(options.port) + " taken?)");
    }
    return 0;
}
