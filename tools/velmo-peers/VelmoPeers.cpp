// velmo-peers: the "workflow peers" server of the tests, soak runs and
// demos. It serves the jacket directory, the registered-file service, the
// spool server, the front-end manager, the archive daemon's medium
// database, the file daemon, the job launcher and its job servers from a
// JSON fixture on one port of 127.0.0.1, registers them in a naming
// service, writes every call to a call log and prints a ready line. It
// stops at SIGTERM or SIGINT. The command line follows the tools'
// convention (ToolCommandLine.h).
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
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
    "usage: velmo-peers --fixture FILE --port PORT [--naming HOST:PORT] [--node NAME] [--log FILE]\n"
    "  --fixture FILE     the JSON fixture: jackets (registered files, hot folders, jacket-server\n"
    "                     records), fork kinds, media, DFEs, job servers, injections\n"
    "  --port PORT        the port of 127.0.0.1 to listen on (object keys are fixed: a restart on the\n"
    "                     same port keeps every reference good)\n"
    "  --naming HOST:PORT the naming service to register in (Velmo/SingletonServants/...,\n"
    "                     Velmo/MachineSpecific/NODE/...); none without it\n"
    "  --node NAME        the node name of the machine-specific objects (default: this computer's)\n"
    "  --log FILE         the call log, one JSON line per call (appended)\n";

struct Options {
    std::string fixture;
    int port = 0;
    std::string naming;
    std::string node;
    std::string log;
};

[[noreturn]] void Fail(const std::string& text)
{
    std::fprintf(stderr, "velmo-peers: %s\n", text.c_str());
    std::exit(toolcli::kExitFailed);
}

[[noreturn]] void Usage(const std::string& reason) { std::exit(toolcli::UsageError("velmo-peers", reason, kUsage)); }

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (toolcli::IsHelp(name)) std::exit(toolcli::PrintUsage(kUsage));
        if (name != "--fixture" && name != "--port" && name != "--naming" && name != "--node" && name != "--log")
            Usage("unknown option " + name);
        if (i + 1 >= argc) Usage(name + " without a value");
        const std::string value = argv[++i];
        if (name == "--fixture") {
            options.fixture = value;
        } else if (name == "--port") {
            char* end = nullptr;
            const long port = std::strtol(value.c_str(), &end, 10);
            if (*end != '\0' || port < 1 || port > 65535) Usage("--port " + value + ": a port from 1 to 65535");
            options.port = static_cast<int>(port);
        } else if (name == "--naming") {
            options.naming = value;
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

void Register(CORBA::ORB_ptr orb, const Options& options, const std::vector<PeersServedObject>& served,
              PortableServer::POA_ptr poa)
{
    // "host:port" of an omniNames, which publishes its root context as "NameService".
    const size_t colon = options.naming.rfind(':');
    const std::string url =
        CORB_CorbalocUrl(options.naming.substr(0, colon),
                         colon == std::string::npos ? "" : options.naming.substr(colon + 1), "NameService");
    try {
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
            CORBA::Object_var reference =
                poa->create_reference_with_id(id.in(), object.servant->RepositoryId().c_str());
            CosNaming::NamingContext_ptr context =
                object.binding == PeersBinding::MachineSpecific ? node.in() : singletons.in();
            context->rebind(Name({object.key}), reference);
        }
    } catch (const CORBA::Exception& error) {
        Fail("cannot register in the naming service " + url + ": " + error._name());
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
        if (!options.naming.empty()) Register(orb, options, served, fixedKeys);

        std::thread stopper([&orb, &stops] {
            int signal = 0;
            sigwait(&stops, &signal);
            orb->shutdown(false);
        });
        std::printf("velmo-peers ready on 127.0.0.1:%d node %s\n", options.port, options.node.c_str());
        std::fflush(stdout);
        orb->run();
        stopper.join();
        orb->destroy();
    } catch (const CORBA::Exception& error) {
        Fail(std::string("CORBA ") + error._name() + " (is port " + std::to_string(options.port) + " taken?)");
    }
    return 0;
}
