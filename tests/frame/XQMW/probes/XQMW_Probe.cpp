// A test processor (short name "TestQMW", default name "Tester", services
// "Archive" and "Retrieve") run with the frame's command line. Its Main is
// chosen by the environment variable PROBE_MAIN:
//   (unset)     returns 0
//   take-one    takes one task, prints it and waits to be killed
//   take-all    takes and finishes tasks until there is none
//   wait-quit   waits for the quit-now event and prints "quit now"
// PROBE_BOOT_FAILURE, when set, is the text of a failed boot.
// After the run it prints the mode, the registry path, whether it was
// restarted, the counted arguments and Run's result.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "XQMW/XQMW_Application.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Wait.h"

namespace {

std::string Utf8(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

class TestProcessor : public XQMW_Application {
public:
    using XQMW_Application::XQMW_Application;

    void GetShortName(RWWString& name) override { name = L"TestQMW"; }
    void GetDefaultName(RWWString& name) override { name = L"Tester"; }
    void GetServiceNames(std::vector<RWWString>& names) override { names = {L"Archive", L"Retrieve"}; }
    bool ProcessTask(int32_t, const RWWString&, XQMW_TaskTicket&) override { return true; }
    void InitAfterConnectToCoord(RWWString& bootFailure) override
    {
        if (const char* failure = std::getenv("PROBE_BOOT_FAILURE")) {
            bootFailure = RWWString(PlatformUtf8ToWide(failure));
        }
    }

    int32_t Main(int, char**) override
    {
        const char* main = std::getenv("PROBE_MAIN");
        std::string mode = main != nullptr ? main : "";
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
    bool Take(bool finish)
    {
        int32_t id = 0;
        RWWString service;
        XQMW_TaskTicket ticket;
        if (!GetClient().GetNextTask(id, service, ticket)) {
            Print("no task");
            return false;
        }
        Print("task " + std::to_string(id) + " " + Utf8(service) + " " + ticket.Path());
        if (finish) {
            GetClient().FinishTask(id, ticket, ProcessTask(id, service, ticket));
        }
        return true;
    }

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
