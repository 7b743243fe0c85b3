/*
 * Checks the emulated structured exceptions: records for caught C++ objects, the thread's
 * translator, the memory probes and the report filter. What can be caught is tested in this
 * process. Faults that end a process run in a probe child, which takes the kind of fault as its
 * argument and the filter's behaviour from environment variables. The parent then judges the
 * child's output, error text, exit code and ending signal.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>

#include <cstring>
#include <stdexcept>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

using testsupport::RunChild;

namespace {

// Carries the code and the first parameter out of the translator, so that the test can catch them
// as a C++ exception.
struct Translated {
    unsigned int code;
    ULONG_PTR argument;
};

// Reads the first parameter without looking at the count, so it suits only exceptions raised with
// at least one.
void ThrowingTranslator(unsigned int code, PEXCEPTION_POINTERS pointers)
{
    throw Translated{code, pointers->ExceptionRecord->ExceptionInformation[0]};
}

}  // namespace

TEST(Win32Exception, CurrentExceptionPointersDescribeTheCaughtObject)
{
    // No exception is being handled at this point, so there is nothing to describe.
    EXPECT_EQ(PlatformCurrentExceptionPointers(nullptr), nullptr);
    int marker = 0;
    try {
        throw std::runtime_error("caught");
    } catch (const std::runtime_error& caught) {
        // The argument becomes the record's exception address; a local variable serves as a
        // recognisable one.
        PEXCEPTION_POINTERS pointers = PlatformCurrentExceptionPointers(&marker);
        ASSERT_NE(pointers, nullptr);
        const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
        EXPECT_EQ(record.ExceptionCode, PLATFORM_CPP_EXCEPTION_CODE);
        EXPECT_EQ(record.ExceptionInformation[0], PLATFORM_CPP_EXCEPTION_MAGIC);
        // Holds because the object is caught by reference; a catch by value would have the address
        // of a copy.
        EXPECT_EQ(reinterpret_cast<const void*>(record.ExceptionInformation[1]), static_cast<const void*>(&caught));
        EXPECT_EQ(*reinterpret_cast<const std::type_info*>(record.ExceptionInformation[2]), typeid(std::runtime_error));
        EXPECT_EQ(record.ExceptionAddress, &marker);
    }
}

TEST(Win32Exception, ARaisedExceptionReachesTheThreadsTranslator)
{
    _se_translator_function previous = _set_se_translator(ThrowingTranslator);
    ULONG_PTR argument = 77;
    try {
        RaiseException(0xE0000042, EXCEPTION_NONCONTINUABLE, 1, &argument);
        ADD_FAILURE() << "RaiseException returned";
    } catch (const Translated& t) {
        EXPECT_EQ(t.code, 0xE0000042u);
        EXPECT_EQ(t.argument, 77u);
    }
    // Setting a translator returns the one it replaces, so this line both restores the old one and
    // proves that the test's own was installed.
    EXPECT_EQ(_set_se_translator(previous), ThrowingTranslator);
}

TEST(Win32Exception, UnreadableMemoryIsBad)
{
    const wchar_t* text = L"readable";
    // The limit is far beyond the text, yet the check stops at the NUL and does not touch what
    // follows.
    EXPECT_FALSE(IsBadStringPtrW(text, 256));
    EXPECT_FALSE(IsBadStringPtrW(text, 3));
    EXPECT_TRUE(IsBadStringPtrW(nullptr, 10));
    EXPECT_FALSE(IsBadReadPtr(text, 8));
    long page = ::sysconf(_SC_PAGESIZE);
    // Two pages, the second made unreadable, give an exact border to probe.
    void* pages = ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    char* second = static_cast<char*>(pages) + page;
    ::mprotect(second, page, PROT_NONE);
    // A string running into the unreadable page without its NUL.
    auto* tail = reinterpret_cast<wchar_t*>(second) - 4;
    for (int i = 0; i < 4; ++i) tail[i] = L'x';
    // Four characters end right at the border, and a fifth would lie in the closed page.
    EXPECT_FALSE(IsBadStringPtrW(tail, 4));
    EXPECT_TRUE(IsBadStringPtrW(tail, 5));
    EXPECT_TRUE(IsBadReadPtr(second, 1));
    // Starts in readable memory, but 32 bytes reach past the four characters before the border.
    EXPECT_TRUE(IsBadReadPtr(tail, 32));
    tail[3] = L'\0';
    // With a NUL as the last readable character the string ends in time, whatever the limit.
    EXPECT_FALSE(IsBadStringPtrW(tail, 100));
    ::munmap(pages, 2 * page);
}

// What the filter is handed, and how the process ends, for each kind of fault.
TEST(Win32Exception, FaultsReachTheFilterAndEndTheProcess)
{
    struct Case {
        const char* what;
        const char* record;
        int signal;
    };
    // For an access violation p0 is 0 for a read and 1 for a write, and p1 is the address touched,
    // here null. The overflow and throw records stop after p0, as the comparison is by prefix and
    // what follows is not checked here.
    const Case cases[] = {
        {"read-null", "code=C0000005 flags=0 params=2 p0=0 p1=0 address=set rip=same", SIGSEGV},
        {"write-null", "code=C0000005 flags=0 params=2 p0=1 p1=0 address=set rip=same", SIGSEGV},
        {"divide", "code=C0000094 flags=0 params=0 address=set rip=same", SIGFPE},
        {"overflow", "code=C00000FD flags=0 params=2 p0=1", SIGSEGV},
        {"abort", "code=40000015 flags=0 params=0 address=set rip=same", SIGABRT},
        {"throw", "code=E06D7363 flags=1 params=3 p0=19930520", SIGABRT},
    };
    for (const Case& c : cases) {
        auto result = RunChild({WIN32_PROBE, c.what});
        // rfind from position 0 can match only at the start, so this asks whether the output
        // begins with the record.
        EXPECT_EQ(result.output.rfind(c.record, 0), 0u) << c.what << ": " << result.output;
        // The process must still die of the signal that belongs to the fault, so that its parent
        // sees the real cause.
        EXPECT_EQ(result.signal, c.signal) << c.what;
        EXPECT_EQ(result.error, "") << c.what;  // a finished report leaves no note
    }
    auto thrown = RunChild({WIN32_PROBE, "throw"});
    // Looks at the part of the record that the prefix above leaves out: the thrown value and the
    // addresses.
    EXPECT_NE(thrown.output.find("value=42 address=set rip=same"), std::string::npos) << thrown.output;
}

// A report that cannot finish (its filter faults again, or hangs until the
// alarm ends it) still leaves the fault's code and address on standard error.
TEST(Win32Exception, AReportThatCannotFinishLeavesTheFaultOnStandardError)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's own signal handling keeps a second fault, or a signal raised inside the "
                    "handler, from coming back to the handler";
#endif
    struct Case {
        const char* filter;
        const char* what;
        const char* note;
        int signal;
    };
    // The note names the first exception, while the signal is that of whatever stopped the report.
    // An abort whose filter then faults is noted as 40000015 but ends with SIGSEGV, and a hanging
    // filter ends with SIGALRM.
    const Case cases[] = {
        {"fault", "read-null", "Crash report not finished: exception C0000005 at instruction address ", SIGSEGV},
        {"fault", "abort", "Crash report not finished: exception 40000015 at instruction address ", SIGSEGV},
        {"hang", "divide", "Crash report not finished: exception C0000094 at instruction address ", SIGALRM},
        {"hang", "throw", "Crash report not finished: exception E06D7363 at instruction address ", SIGALRM},
    };
    for (const Case& c : cases) {
        auto result = RunChild({WIN32_PROBE, c.what}, {{"PROBE_FILTER", c.filter}});
        const std::string& e = result.error;
        EXPECT_EQ(e.rfind(c.note, 0), 0u) << c.filter << ", " << c.what << ": " << e;
        // The first line break must be the last character, so a second note or a broken line
        // fails. Empty text would pass here, as npos equals 0 - 1, but the prefix check catches
        // it.
        EXPECT_EQ(e.find('\n'), e.size() - 1) << c.filter << ", " << c.what << ": " << e;  // once, whole
        EXPECT_GE(e.size(), std::strlen(c.note) + 9) << e;  // eight digits at least and the line's end
        EXPECT_EQ(result.signal, c.signal) << c.filter << ", " << c.what;
    }
}

TEST(Win32Exception, RaiseExceptionContinuesOnlyWhenAllowed)
{
    // A filter answer of -1 asks to continue: RaiseException returns, and the child prints its
    // second line and exits with 3.
    auto continued = RunChild({WIN32_PROBE, "raise"}, {{"PROBE_FILTER_ANSWER", "-1"}});
    EXPECT_EQ(continued.output, "code=E0000001 flags=0 params=1 p0=1234 address=set rip=same\ncontinued\n");
    EXPECT_EQ(continued.exitCode, 3);

    // The same answer does not help a noncontinuable exception: flags becomes 1, the second line
    // is missing and the process aborts.
    auto ended = RunChild({WIN32_PROBE, "raise"}, {{"PROBE_FILTER_ANSWER", "-1"}, {"PROBE_NONCONTINUABLE", "1"}});
    EXPECT_EQ(ended.output, "code=E0000001 flags=1 params=1 p0=1234 address=set rip=same\n");
    EXPECT_EQ(ended.signal, SIGABRT);

    // An answer of 0 passes the exception on; no one else takes it, so the process aborts although
    // continuing was allowed.
    auto searched = RunChild({WIN32_PROBE, "raise"}, {{"PROBE_FILTER_ANSWER", "0"}});
    EXPECT_EQ(searched.signal, SIGABRT);
}
