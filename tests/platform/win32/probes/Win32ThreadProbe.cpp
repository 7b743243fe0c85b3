// Runs the thread and guard cases that must end or outlive a process:
//   thread-overflow   a stand-in thread overflows its stack
//   thread-throw      an exception leaves a stand-in thread's routine
//   guard NAME        takes the instance guard NAME, prints "guard <error>"
//                     and exits without closing it
#include <cstdio>
#include <cstring>
#include <string>

#include "FilterOutput.h"
#include "win32/Windows.h"

namespace {

struct ProbeFailure {};

volatile bool g_deeper = true;

__attribute__((noinline)) int Overflow(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    return g_deeper ? Overflow(depth + 1) + block[0] : 0;
}

LONG PrintingFilter(PEXCEPTION_POINTERS pointers)
{
    FilterOutput out;
    out.Add("code=%08X\n", pointers->ExceptionRecord->ExceptionCode);
    out.Write();
    return EXCEPTION_CONTINUE_SEARCH;
}

unsigned Overflowing(void*) { return static_cast<unsigned>(Overflow(0)); }

unsigned Throwing(void*) { throw ProbeFailure(); }

int RunThread(_beginthreadex_proc_type routine)
{
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, nullptr, 0, nullptr));
    WaitForSingleObject(thread, INFINITE);
    std::puts("thread returned");
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    SetUnhandledExceptionFilter(PrintingFilter);
    if (std::strcmp(what, "thread-overflow") == 0) {
        return RunThread(Overflowing);
    }
    if (std::strcmp(what, "thread-throw") == 0) {
        return RunThread(Throwing);
    }
    if (std::strcmp(what, "guard") == 0 && argc > 2) {
        std::wstring name = PlatformUtf8ToWide(argv[2]);
        HANDLE guard = PlatformCreateInstanceGuard(name.c_str());
        std::printf("guard %u\n", guard != nullptr ? 0u : static_cast<unsigned>(GetLastError()));
        return 0;
    }
    return 2;
}
