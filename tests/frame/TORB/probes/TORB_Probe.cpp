// Binds the workflow's servers as the programs do, with the settings its
// registry store holds when it starts (the primary node, the naming
// service's port and key, the ORB's retries), one step per argument:
//   machine:IFACE:COMPUTER:OBJECT[:HOST:PORT]   a machine-specific object
//   single:IFACE:NAME[:HOST:PORT]               a singleton servant
//   job:IFACE:JOB[:HOST:PORT]                   a job's server
//   dump                                        the cache's dump
//   sleeps                                      the retry sleeps since the last such step
//   threads:N                                   N threads bind five objects each
//   shutdown                                    destroys the ORB (the cache goes at exit)
// IFACE is ARCD, FILx, JOBL, JKDR, SPLS, RFIL, DFEM or PEER (the job
// servers); HOST defaults to "" (the primary node), PORT to 49101. A
// binding prints "ok" or "exception NAME"; the retry sleeps are recorded,
// not slept.
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Orb.h"
#include "TORB/TORB_ObjRefCache.h"
#include "TORB/TORB_ObjRefResolver.h"
#include "TORB/TORB_SystemBinders.h"
#include "idl/ARCD.hh"
#include "idl/DFEM.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/JOBL.hh"
#include "idl/PEER.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"

namespace {

std::mutex s_sleepsLock;
std::vector<uint32_t> s_sleeps;

void RecordSleep(uint32_t milliseconds)
{
    std::lock_guard<std::mutex> guard(s_sleepsLock);
    s_sleeps.push_back(milliseconds);
}

std::vector<std::string> Fields(const std::string& step)
{
    std::vector<std::string> fields;
    std::istringstream in(step);
    for (std::string field; std::getline(in, field, ':');) {
        fields.push_back(field);
    }
    return fields;
}

struct Request {
    std::string kind;  // machine, single or job
    std::string name;  // object, singleton or job
    std::string computer;
    RWWString host;
    int32_t port = TORB_kDefaultNameServicePort;
};

Request MakeRequest(const std::vector<std::string>& f)
{
    Request request;
    request.kind = f[0];
    size_t next = 2;
    if (request.kind == "machine") {
        request.computer = f.at(next++);
    }
    request.name = f.at(next++);
    if (f.size() > next + 1) {
        request.host = RWWString(f[next].c_str(), RWWString::multiByte);
        request.port = std::stoi(f[next + 1]);
    }
    return request;
}

template <typename I>
std::string Bind(const Request& request)
{
    try {
        TORB_ObjRefResolver<I> binder(I::InterfaceVersion, 0, false, request.host, request.port);
        typename I::_var_type bound;
        if (request.kind == "machine") {
            bound = binder.Resolve(RWWString(request.computer.c_str(), RWWString::multiByte), request.name.c_str());
        } else {
            CORBA::ORB_var orb = CORB_Orb::GetORB();
            bound = binder.ResolveJobOrSingleton(orb, request.name.c_str(), request.kind == "job");
        }
        return CORBA::is_nil(bound) ? "nil" : "ok";
    } catch (const CORBA::Exception& error) {
        return std::string("exception ") + error._name();
    } catch (const COMN_Exception& error) {
        return "exception COMN " + std::to_string(error.GetCode());
    }
}

const std::map<std::string, std::string (*)(const Request&)> kBinders = {
    {"ARCD", Bind<ARCD::idlMediumDatabase>}, {"FILx", Bind<FILx::idlFile>},
    {"JOBL", Bind<JOBL::idlJobLauncher>},    {"JKDR", Bind<JKDR::idlJacketDirectory>},
    {"SPLS", Bind<SPLS::idlSpoolServer>},    {"RFIL", Bind<RFIL::idlRegisteredFile>},
    {"DFEM", Bind<DFEM::idlDFEManager>},     {"PEER", Bind<PEER::idlJobServer>},
};

std::string Dump()
{
    std::ostringstream dump;
    TORB_ObjRefFactory::Cache().Dump(dump);
    std::string text = dump.str();
    for (char& c : text) {
        if (c == '\n') c = '|';
    }
    return text;
}

std::string Sleeps()
{
    std::lock_guard<std::mutex> guard(s_sleepsLock);
    std::string text = "sleeps";
    for (uint32_t sleep : s_sleeps) {
        text += " " + std::to_string(sleep);
    }
    s_sleeps.clear();
    return text;
}

// Each thread binds the four singletons and NODE1's archive daemon.
std::string Threads(int count)
{
    const std::vector<std::string> steps = {"single:JKDR:JacketDirectoryObject",
                                            "single:RFIL:RegisteredFileServiceObject", "single:SPLS:SpoolServerObject",
                                            "single:DFEM:DFEManagerObject", "machine:ARCD:NODE1:ArchiveServerObject"};
    std::mutex lock;
    std::map<std::string, int> answers;
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&] {
            for (const std::string& step : steps) {
                const std::vector<std::string> f = Fields(step);
                const std::string answer = kBinders.at(f[1])(MakeRequest(f));
                std::lock_guard<std::mutex> guard(lock);
                ++answers[answer];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::string text = "threads";
    for (const auto& [answer, n] : answers) {
        text += " " + answer + "=" + std::to_string(n);
    }
    return text;
}

std::string Step(const std::string& step)
{
    const std::vector<std::string> f = Fields(step);
    if (f.empty()) {
        return "empty step";
    }
    if (f[0] == "dump") {
        return Dump();
    }
    if (f[0] == "sleeps") {
        return Sleeps();
    }
    if (f[0] == "shutdown") {
        CORB_Orb::Shutdown();
        return "shut down";
    }
    if (f[0] == "threads") {
        return Threads(std::stoi(f.at(1)));
    }
    auto binder = kBinders.find(f.size() > 1 ? f[1] : "");
    if (binder == kBinders.end()) {
        return "unknown step " + step;
    }
    return binder->second(MakeRequest(f));
}

}  // namespace

int main(int argc, char** argv)
{
    CORB_Orb::Init(0, nullptr, true, nullptr);
    TORB_Binding::SetSleep(RecordSleep);
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", Step(argv[i]).c_str());
        std::fflush(stdout);
    }
    return 0;
}
