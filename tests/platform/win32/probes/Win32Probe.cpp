/*
 * Brings about the fault or ending named by its first argument, after installing the
 * unhandled-exception filter that PROBE_FILTER selects, so that the outcome can be observed from
 * outside the process. The default filter prints one line about the exception and returns the
 * number in PROBE_FILTER_ANSWER, if that is set. The filter has to be in place before the case
 * runs. A missing or unknown argument exits with 0.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <typeinfo>

#include "FilterOutput.h"
#include "win32/Windows.h"

namespace {

// The value is printed by the filter, which shows that it was handed the thrown object itself.
struct ProbeFailure {
    int value = 42;
};

// The volatile belongs to the int pointed to, so that an access through the null pointer counts as
// one to be kept.
volatile int* g_nowhere = nullptr;
// Volatile, so that the divisor is read at run time and the division is not worked out beforehand.
volatile int g_zero = 0;

LONG PrintingFilter(PEXCEPTION_POINTERS pointers)
{
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    FilterOutput out;
    out.Add("code=%08X flags=%u params=%u", r.ExceptionCode, r.ExceptionFlags, r.NumberParameters);
    // Prints at most two parameters, and fewer when the record holds fewer.
    for (DWORD i = 0; i < r.NumberParameters && i < 2; ++i) {
        out.Add(" p%u=%llx", i, static_cast<unsigned long long>(r.ExceptionInformation[i]));
    }
    // For a C++ exception, parameter 1 points to the object and parameter 2 to its type_info. The
    // object is read only when the type matches; for other types the value prints as -1.
    if (r.ExceptionCode == PLATFORM_CPP_EXCEPTION_CODE) {
        const auto* type = reinterpret_cast<const std::type_info*>(r.ExceptionInformation[2]);
        const auto* object = reinterpret_cast<const ProbeFailure*>(r.ExceptionInformation[1]);
        out.Add(" type=%s value=%d", type->name(), *type == typeid(ProbeFailure) ? object->value : -1);
    }
    out.Add(" address=%s rip=%s\n", r.ExceptionAddress != nullptr ? "set" : "null",
            pointers->ContextRecord->Rip == reinterpret_cast<DWORD64>(r.ExceptionAddress) ? "same" : "differs");
    out.Write();
    const char* answer = std::getenv("PROBE_FILTER_ANSWER");
    return answer != nullptr ? std::atoi(answer) : EXCEPTION_CONTINUE_SEARCH;
}

// A filter that cannot finish its report: it faults, or it waits until the
// report's alarm ends the process (raised here at once).
__attribute__((no_sanitize("null"))) LONG FaultingFilter(PEXCEPTION_POINTERS) { return *g_nowhere; }

LONG HangingFilter(PEXCEPTION_POINTERS)
{
    ::raise(SIGALRM);
    return EXCEPTION_CONTINUE_SEARCH;
}

volatile bool g_deeper = true;

// The volatile flag hides that the recursion has no end, and adding block[0] after the call keeps
// it from becoming a loop. Each level uses at least 4096 bytes of stack.
__attribute__((noinline)) int Overflow(int depth)
{
    volatile char block[4096];
    block[0] = static_cast<char>(depth);
    return g_deeper ? Overflow(depth + 1) + block[0] : 0;
}

// The faults are the point: UBSan's checks (when built in) must not end the
// probe before the filter sees them.
__attribute__((noinline, no_sanitize("null"))) int ReadThroughNull() { return *g_nowhere; }

__attribute__((noinline, no_sanitize("null"))) void WriteThroughNull() { *g_nowhere = 1; }

__attribute__((noinline, no_sanitize("integer-divide-by-zero"))) int DivideByZero() { return 7 / g_zero; }

}  // namespace

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    const char* filter = std::getenv("PROBE_FILTER");
    if (filter != nullptr && std::strcmp(filter, "fault") == 0) {
        SetUnhandledExceptionFilter(FaultingFilter);
    } else if (filter != nullptr && std::strcmp(filter, "hang") == 0) {
        SetUnhandledExceptionFilter(HangingFilter);
    } else {
        SetUnhandledExceptionFilter(PrintingFilter);
    }
    if (std::strcmp(what, "read-null") == 0) {
        return ReadThroughNull();
    } else if (std::strcmp(what, "write-null") == 0) {
        WriteThroughNull();
    } else if (std::strcmp(what, "divide") == 0) {
        return DivideByZero();
    } else if (std::strcmp(what, "overflow") == 0) {
        Overflow(0);
    } else if (std::strcmp(what, "throw") == 0) {
        throw ProbeFailure();
    } else if (std::strcmp(what, "abort") == 0) {
        std::abort();
    } else if (std::strcmp(what, "raise") == 0) {
        ULONG_PTR argument = 0x1234;
        RaiseException(0xE0000001, std::getenv("PROBE_NONCONTINUABLE") ? EXCEPTION_NONCONTINUABLE : 0, 1, &argument);
        // Reached only when RaiseException returns; the text and the exit code 3 make that
        // visible.
        std::puts("continued");
        return 3;
    } else if (std::strcmp(what, "terminate-self") == 0) {
        // The handler's text and the exit code 1 below would show that the process ended in the
        // ordinary way instead of at once with code 7.
        std::atexit([] { std::puts("exit handler ran"); });
        TerminateProcess(GetCurrentProcess(), 7);
        return 1;
    } else if (std::strcmp(what, "sleep") == 0) {
        Sleep(60000);
    }
    return 0;
}
