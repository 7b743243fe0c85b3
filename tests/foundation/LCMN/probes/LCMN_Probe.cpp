/*
 * Runs one scenario, chosen by the first argument, for tests that need a process which may crash,
 * terminate or exit in an unusual way. The crash and throw modes install the unhandled exception
 * filter first and then fail, so that the filter does the reporting. Other modes write short marks
 * to standard output, from which a test can tell what ran and whether a call returned. An unknown
 * or absent mode does nothing and exits with 0.
 */
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "COMN/COMN_Die.h"
#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_ExitCallbackRegistry.h"
#include "LCMN/LCMN_ProcessFunctions.h"
#include "LCMN/LCMN_StructuredException.h"
#include "LCMN/LCMN_TracebackLock.h"

struct UnregisteredFailure {
    int code = 7;
};

struct ProbeFailure {
    int code = 42;
};

// The string base comes first, so the ProbeFailure part does not start at the object's own
// address. A formatter given the unadjusted address would read string data in place of 42.
struct DerivedFailure : std::string, ProbeFailure {
    DerivedFailure() : std::string("padding before the base") {}
};

template <>
bool LCMN_ExceptionInfo::Formatter<ProbeFailure>::Format(std::wostream& o, const ProbeFailure& e)
{
    o << L"probe failure " << e.code;
    return true;
}

namespace {

// Points to a volatile int, so the compiler has to keep the accesses made through it.
volatile int* g_nowhere = nullptr;

void Say(void* text)
{
    std::fputs(static_cast<const char*>(text), stdout);
    // Flushed at once, since a process that is terminated or crashes does not flush its buffers.
    std::fflush(stdout);
}

void Throws(void*)
{
    Say(const_cast<char*>("B"));
    throw std::runtime_error("callback failed");
}

// Registers a callback while the callbacks are already running; E appears if it still gets its
// turn.
void RegistersAnother(void*)
{
    Say(const_cast<char*>("D"));
    LCMN_RegisterExitCallback(Say, const_cast<char*>("E"));
}

// The faults are the point: UBSan's null check (when built in) must not end
// the probe before the crash handler sees them.
__attribute__((noinline, no_sanitize("null"))) int ReadThroughNull() { return *g_nowhere + 1; }

__attribute__((noinline, no_sanitize("null"))) void WriteThroughNull() { *g_nowhere = 1; }

__attribute__((noinline)) void ThrowUnregistered() { throw UnregisteredFailure(); }

// Divides nothing. Its address stands in the hand-made record, so its name shows up in the
// traceback.
__attribute__((noinline)) void DivideFault() {}

void InstallFilter() { SetUnhandledExceptionFilter(LCMN_ExceptionInfo::UnhandledExceptionFilter); }

void WriteTraceback()
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = 0xC0000094;
    record.ExceptionAddress = reinterpret_cast<PVOID>(&DivideFault);
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    LCMN_StructuredException::Traceback(LCMN_StructuredException(record.ExceptionCode, &pointers));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "assert") {
        LCMN_AssertionFailed(L"index < count", L"LCMN_Probe", 42);
        // Reached only if the call above comes back, which makes the mark visible to the test.
        std::puts("returned");
    } else if (what == "die") {
        COMN_Die(3, nullptr, "LCMN_Probe", 7);
    } else if (what == "die-line") {
        COMN_Die(4, L"all done\n", "LCMN_Probe", 8);
    } else if (what == "exit-callbacks") {
        // The letters record the order of the callbacks and show whether those left still run when
        // one of them throws after writing B.
        LCMN_RegisterExitCallback(Say, const_cast<char*>("A"));
        LCMN_RegisterExitCallback(Throws, nullptr);
        LCMN_RegisterExitCallback(Say, const_cast<char*>("C"));
        LCMN_RegisterExitCallback(RegistersAnother, nullptr);
        Say(const_cast<char*>("main;"));
    } else if (what == "terminate") {
        LCMN_RegisterExitCallback(Say, const_cast<char*>("callback ran"));
        LCMN_TerminateProcess(9);
        std::puts("still running");
    } else if (what == "crash-read") {
        InstallFilter();
        return ReadThroughNull();
    } else if (what == "crash-write") {
        InstallFilter();
        WriteThroughNull();
    } else if (what == "throw-unregistered") {
        InstallFilter();
        ThrowUnregistered();
    } else if (what == "throw-derived") {
        InstallFilter();
        // Both registrations must precede the throw: the formatter knows only ProbeFailure, and
        // the second call links the thrown type to it.
        LCMN_ExceptionInfo::RegisterFormatter<ProbeFailure>();
        LCMN_ExceptionInfo::RegisterBaseType<DerivedFailure, ProbeFailure>();
        throw DerivedFailure();
    } else if (what == "throw-std") {
        InstallFilter();
        LCMN_ExceptionInfo::RegisterFormatter<std::exception>();
        LCMN_ExceptionInfo::RegisterBaseType<std::runtime_error, std::exception>();
        throw std::runtime_error("disk on fire");
    } else if (what == "fatal") {
        InstallFilter();
        // 300 characters in two letters, so a cut shows in the output: a text cut after 255 holds
        // no b at all.
        LCMN_RaiseFatalError(std::wstring(255, L'a') + std::wstring(45, L'b'));
    } else if (what == "traceback-threads") {
        std::thread first(WriteTraceback);
        std::thread second(WriteTraceback);
        first.join();
        second.join();
    } else if (what == "traceback-reentry") {
        // Takes the lock on this thread first, so that the traceback below finds its own thread as
        // the owner.
        LCMN_TracebackLock::Instance().Wait(0);
        WriteTraceback();
        std::puts("returned");
    }
    return 0;
}
