// A test processor (short name "TestQMW", default name "Tester", services
// "Archive" and "Retrieve") run with the frame's command line. Its Main is
// chosen by the environment variable PROBE_MAIN:
//   (unset)     returns 0
//   loop        the frame's task loop
//   take-one    takes one task, prints it and waits to be killed
//   take-all    takes and finishes tasks until there is none
//   wait-quit   waits for the quit-now event and prints "quit now"
// PROBE_BOOT_FAILURE, when set, is the text of a failed boot.
// Each task it processes prints "task ID SERVICE TICKET" (the ticket
// file's name without its folder), sets the ticket's KVR_LockJob, reports 50 %,
// sends a task message (code PROBE_MESSAGE_CODE, default 1051005, with the
// service and the task id as parameters) and a dynamic-parameter update,
// then does what the next word of PROBE_TASKS says (comma-separated, one
// per task, the last one repeated; "ok" when unset): ok, fail, idl (throws
// CORB::idlFailure 1054001), comn (COMN_Exception 1051012), glib
// (GLIB_Exception 77), sleep:N (sleeps N seconds, then ok), abort (waits
// for the coordinator's abort and prints "abort REASON", then fails).
// After the run it prints the mode, the registry path, whether it was
// restarted, the counted arguments and Run's result.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Failure.h"
#include "GLIB/GLIB_Exception.h"
#include "XGEN/XGEN_DynamicParamUpdateMessage.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "XQMW/XQMW_Application.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/Await.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Wait.h"

namespace {

std::string Utf8(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

// The ticket file's name without its folder (either form of separator).
std::string TicketName(const XTRM_JobTicket& ticket)
{
    std::string path = Utf8(ticket.GetFileName());
    return path.substr(path.find_last_of("/\\") + 1);
}

class TestProcessor : public XQMW_Application {
public:
    using XQMW_Application::XQMW_Application;

    void GetShortName(RWWString& name) override { name = L"TestQMW"; }
    void GetDefaultName(RWWString& name) override { name = L"Tester"; }
    void GetServiceNames(std::vector<RWWString>& names) override { names = {L"Archive", L"Retrieve"}; }
    bool ProcessTask(int32_t id, const RWWString& service, XTRM_JobTicket& ticket) override
    {
        Print("task " + std::to_string(id) + " " + Utf8(service) + " " + TicketName(ticket));
        ticket.SetLockJob(true);
        if (!m_reporting) {
            return true;
        }
        SetTaskStatus(id, service, 50);
        XGEN_TaskMessageData message;
        const char* code = std::getenv("PROBE_MESSAGE_CODE");
        message.SetCode(code != nullptr ? std::atoi(code) : 1051005);
        message.SetFlag(1);
        message.AddParameter(service);
        message.AddParameter(id, 10);
        SendTaskMessage(service, id, message);
        XGEN_DynamicParamUpdateMessage update(L"DefaultQueue", L"MediaPools");
        update.ReplaceParameter(L"Pools");
        update.AddValue(L"Pools", L"Pool 1", L"\u00e9");
        SendDynamicParamUpdate(update);
        return Behave(id, NextBehaviour());
    }
    void InitAfterConnectToCoord(RWWString& bootFailure) override
    {
        if (const char* failure = std::getenv("PROBE_BOOT_FAILURE")) {
            bootFailure = RWWString(PlatformUtf8ToWide(failure));
        }
    }

    int32_t Main(int argc, char** argv) override
    {
        const char* main = std::getenv("PROBE_MAIN");
        std::string mode = main != nullptr ? main : "";
        if (mode == "loop") {
            m_reporting = true;
            return XQMW_Application::Main(argc, argv);
        }
        if (mode == "take-one") {
            Take(false);
            for (;;) {
                pause();
            }
        }
        if (mode == "take-all") {
            while (Take(true)) {
            }
        }
        if (mode == "wait-quit") {
            if (WaitForSingleObject(GetQuitNowEvent(), 10000) == WAIT_OBJECT_0) {
                Print("quit now");
            }
        }
        return 0;
    }

private:
    std::string NextBehaviour()
    {
        const char* tasks = std::getenv("PROBE_TASKS");
        std::string list = tasks != nullptr ? tasks : "ok";
        std::vector<std::string> words;
        size_t start = 0;
        for (size_t comma; (comma = list.find(',', start)) != std::string::npos; start = comma + 1) {
            words.push_back(list.substr(start, comma - start));
        }
        words.push_back(list.substr(start));
        return words[std::min(m_taskCount++, words.size() - 1)];
    }

    bool Behave(int32_t id, const std::string& behaviour)
    {
        if (behaviour == "fail") {
            return false;
        }
        if (behaviour == "idl") {
            throw CORB_Failure(1054001, "the medium is not there");
        }
        if (behaviour == "comn") {
            throw COMN_Exception(1051012, L"the coordinator went away", L"XQMW_Probe", __LINE__);
        }
        if (behaviour == "glib") {
            throw GLIB_Exception(77, std::string("the string library gave up"), "XQMW_Probe", __LINE__);
        }
        if (behaviour.rfind("sleep:", 0) == 0) {
            ::sleep(static_cast<unsigned>(std::atoi(behaviour.c_str() + 6)));
            return true;
        }
        if (behaviour == "abort") {
            RWWString reason;
            testsupport::AwaitCondition([&] { return CheckForAbort(id, reason); });
            Print("abort " + Utf8(reason));
            return false;
        }
        return true;
    }

    bool Take(bool finish)
    {
        int32_t id = 0;
        RWWString service;
        XTRM_JobTicket ticket;
        if (!GetClient().GetNextTask(id, service, ticket)) {
            Print("no task");
            return false;
        }
        if (!finish) {
            Print("task " + std::to_string(id) + " " + Utf8(service) + " " + TicketName(ticket));
        }
        if (finish) {
            GetClient().FinishTask(id, ticket, ProcessTask(id, service, ticket));
        }
        return true;
    }

    size_t m_taskCount = 0;
    bool m_reporting = false;

    static void Print(const std::string& line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // A probe that waits for something that never comes must not hold
    // its test for long.
    alarm(60);
    TestProcessor processor(argc, argv);
    int32_t result = processor.Run();
    std::printf("mode %s\npath %s\nrestarted %d\narguments %zu\nresult %d\n",
                processor.IsStandalone() ? "standalone" : "coordinator", Utf8(processor.GetRegistryPath()).c_str(),
                processor.IsRestarted() ? 1 : 0, processor.GetArguments().size(), static_cast<int>(result));
    return APPL_Application::ExitStatus(result);
}
