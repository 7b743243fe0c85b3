// Runs an application whose steps the arguments choose:
//   signal:NAME            the base console handler, then the signal to itself
//   handled:NAME           a handler registered twice that handles the event
//   privilege:NAME         EnablePrivilege; prints the result and whether it is recorded
//   drop:NAME              first removes the privilege's capability from the permitted set
//   priority:HEX           SetPriorityClass; prints the result and the class then
//   banner                 the default Start
// Each step prints one line.
#include <signal.h>
#include <sys/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "APPL/APPL_Application.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32ConsoleControl.h"
#include "win32/Win32Handle.h"
#include "win32/Win32ProcessControl.h"

namespace {

int SignalNumber(const std::string& name)
{
    if (name == "INT") return SIGINT;
    if (name == "QUIT") return SIGQUIT;
    if (name == "HUP") return SIGHUP;
    return SIGTERM;
}

std::atomic<int> s_calls{0};

// Whether the console's signal thread waits for the next signal: the
// dispatch of the last one has ended.
bool SignalThreadWaits()
{
    const long self = ::syscall(SYS_gettid);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        const long thread = std::stol(task.path().filename().string());
        if (thread != self && testsupport::ThreadSleepsIn(thread, {SYS_rt_sigtimedwait})) {
            return true;
        }
    }
    return false;
}

BOOL Handler(DWORD event)
{
    ++s_calls;
    std::printf("handled event %u\n", static_cast<unsigned>(event));
    std::fflush(stdout);
    return TRUE;
}

void DropCapability(cap_value_t value)
{
    cap_t caps = cap_get_proc();
    cap_set_flag(caps, CAP_EFFECTIVE, 1, &value, CAP_CLEAR);
    cap_set_flag(caps, CAP_PERMITTED, 1, &value, CAP_CLEAR);
    cap_set_flag(caps, CAP_INHERITABLE, 1, &value, CAP_CLEAR);
    if (cap_set_proc(caps) != 0) {
        std::perror("cap_set_proc");
    }
    cap_free(caps);
}

}  // namespace

int main(int argc, char** argv)
{
    APPL_Application application(argc, argv);
    for (int i = 1; i < argc; ++i) {
        std::string step = argv[i];
        std::string value = step.substr(step.find(':') + 1);
        if (step.rfind("signal:", 0) == 0) {
            application.SetConsoleHandler(true);
            kill(getpid(), SignalNumber(value));
            pause();
        } else if (step.rfind("handled:", 0) == 0) {
            SetConsoleCtrlHandler(&Handler, TRUE);
            SetConsoleCtrlHandler(&Handler, TRUE);
            kill(getpid(), SignalNumber(value));
            // A second call would come in the same dispatch.
            testsupport::AwaitCondition([] { return s_calls > 0 && SignalThreadWaits(); });
            std::printf("calls %d\n", s_calls.load());
        } else if (step.rfind("privilege:", 0) == 0) {
            std::wstring name = PlatformUtf8ToWide(value);
            DWORD result = application.EnablePrivilege(name.c_str());
            std::printf("%u %s\n", static_cast<unsigned>(result),
                        application.IsPrivilegeEnabled(name.c_str()) ? "recorded" : "unrecorded");
        } else if (step.rfind("drop:", 0) == 0) {
            DropCapability(CAP_DAC_READ_SEARCH);
            std::printf("dropped\n");
        } else if (step.rfind("priority:", 0) == 0) {
            DWORD wanted = static_cast<DWORD>(std::stoul(value, nullptr, 16));
            DWORD result = application.SetPriorityClass(wanted);
            std::printf("%u %x\n", static_cast<unsigned>(result),
                        static_cast<unsigned>(GetPriorityClass(GetCurrentProcess())));
        } else if (step == "banner") {
            application.Start();
        }
        std::fflush(stdout);
    }
    return 0;
}
