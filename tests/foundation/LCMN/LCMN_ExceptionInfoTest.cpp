/*
 * Tests exception reports at two levels. Hand-built records and a caught exception are described
 * in this process, with the text taken from a stream or from a capturing sink; whole crashes run
 * in a child probe, whose error text and ending signal are compared. Formatters and base types are
 * registered through static calls and not taken back, so they stay in force for tests that run
 * later in the same process. Captured reports pass through one global, which holds just the
 * latest.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "LCMN/LCMN_ExceptionInfo.h"
#include "testsupport/TestSupport.h"

using testsupport::RunChild;

namespace {

struct Base {
    int value = 1;
};
struct Middle : Base {};
struct Leaf : Middle {};
struct Unrelated {};

// The cast from void needs the address of a Base. Middle and Leaf add no members and have a single
// base, so their Base part lies at their start.
bool WriteBase(std::wostream& out, const std::type_info&, const void* object)
{
    out << L"base " << static_cast<const Base*>(object)->value;
    return true;
}

// Serves as a second formatter for the same type; the lookup test compares its address against the
// one registered first.
bool WriteNothing(std::wostream&, const std::type_info&, const void*) { return false; }

// Takes the record by value, so the pointers built here refer to locals that live until
// DescribeException has returned.
std::wstring Describe(EXCEPTION_RECORD record)
{
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    std::wostringstream out;
    LCMN_ExceptionInfo(&pointers).DescribeException(out);
    return out.str();
}

// Zeroing first leaves the flags and the chained record empty. The copy has no bounds check: the
// list must fit into ExceptionInformation, which holds EXCEPTION_MAXIMUM_PARAMETERS values.
EXCEPTION_RECORD Record(DWORD code, PVOID address, std::initializer_list<ULONG_PTR> parameters)
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    record.ExceptionAddress = address;
    record.NumberParameters = static_cast<DWORD>(parameters.size());
    std::copy(parameters.begin(), parameters.end(), record.ExceptionInformation);
    return record;
}

// Owns copies of the text and file name, so a test can read them after the report's own buffers
// are gone.
struct Captured {
    std::wstring text;
    std::string file;
    int line = 0;
};
Captured g_captured;

// A plain function has no state of its own, hence the global. Each report replaces the one before.
void CapturingSink(const wchar_t* text, const char* file, int line) { g_captured = {text, file, line}; }

// Restores the default sink at scope end.
struct SinkScope {
    SinkScope() { LCMN_ExceptionInfo::SetReportSink(CapturingSink); }
    ~SinkScope() { LCMN_ExceptionInfo::SetReportSink(nullptr); }
};

}  // namespace

TEST(LCMN_ExceptionInfo, FormattersAreFoundThroughRegisteredBases)
{
    LCMN_ExceptionInfo::RegisterFormatter(typeid(Base), WriteBase);
    LCMN_ExceptionInfo::RegisterFormatter(typeid(Base), WriteNothing);  // the first one stays
    LCMN_ExceptionInfo::RegisterBaseType(typeid(Middle), typeid(Base));
    // Leaf is tied only to Middle, so finding its formatter takes two steps, Leaf to Middle to
    // Base. This also mixes the template form with the type_info form above.
    LCMN_ExceptionInfo::RegisterBaseType<Leaf, Middle>();
    EXPECT_EQ(LCMN_ExceptionInfo::FindFormatter(typeid(Base)), &WriteBase);
    EXPECT_EQ(LCMN_ExceptionInfo::FindFormatter(typeid(Middle)), &WriteBase);
    EXPECT_EQ(LCMN_ExceptionInfo::FindFormatter(typeid(Leaf)), &WriteBase);
    EXPECT_EQ(LCMN_ExceptionInfo::FindFormatter(typeid(Unrelated)), nullptr);
}

TEST(LCMN_ExceptionInfo, DescribesEachKindOfException)
{
    PVOID at = reinterpret_cast<PVOID>(0x401000);
    std::wstring text(300, L'a');
    // Index 255 is the first character past a limit of 255, so a cut one character too late would
    // let the b through.
    text[255] = L'b';
    struct Case {
        // Parameters can hold raw pointers into text, which therefore has to outlive the cases.
        EXCEPTION_RECORD record;
        std::wstring description;
    };
    // For an access violation the first parameter tells read (0) from write (1) and the second is
    // the address. Addresses are padded to eight digits but not cut: 0x10 prints as 00000010,
    // while 0x7FFF12345678 keeps its twelve. For the fatal code the parameter points to the
    // message; with an unreadable pointer such as 0x10, or no parameter, the line ends after the
    // instruction address.
    const Case cases[] = {
        {Record(0xC0000005, at, {0, 0x10}),
         L"Access violation exception (C0000005) at instruction address 00401000: the program attempted to read from "
         L"address 00000010\n"},
        {Record(0xC0000005, at, {1, 0x7FFF12345678}),
         L"Access violation exception (C0000005) at instruction address 00401000: the program attempted to write to "
         L"address 7fff12345678\n"},
        {Record(0x80000003, at, {}), L"Debug breakpoint exception (80000003) at instruction address 00401000\n"},
        {Record(0xC05A454C, at, {reinterpret_cast<ULONG_PTR>(L"disk gone")}),
         L"Galvorin Zel fatal exception (C05A454C) at instruction address 00401000: disk gone\n"},
        {Record(0xC05A454C, at, {reinterpret_cast<ULONG_PTR>(text.c_str())}),
         L"Galvorin Zel fatal exception (C05A454C) at instruction address 00401000: " + std::wstring(255, L'a') + L"\n"},
        {Record(0xC05A454C, at, {0x10}), L"Galvorin Zel fatal exception (C05A454C) at instruction address 00401000\n"},
        {Record(0xC05A454C, at, {}), L"Galvorin Zel fatal exception (C05A454C) at instruction address 00401000\n"},
        {Record(0xC0000094, at, {}), L"Unknown exception (C0000094) at instruction address 00401000\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(c.record), c.description);
    }
}

TEST(LCMN_ExceptionInfo, CatchAllHandlersReportTheExceptionBeingHandled)
{
    LCMN_ExceptionInfo::RegisterFormatter<std::exception>();
    // Without this link the thrown logic_error would not lead to the formatter registered for
    // std::exception.
    LCMN_ExceptionInfo::RegisterBaseType<std::logic_error, std::exception>();
    SinkScope sink;
    try {
        throw std::logic_error("nobody expected this");
    } catch (...) {
        // Has to run inside the handler, as the exception counts as being handled only until the
        // block ends.
        LCMN_ExceptionInfo(LCMN_GetCurrentExceptionPointers()).PrintDetails();
    }
    EXPECT_EQ(g_captured.file, "LCMN_ExceptionInfo");
    EXPECT_EQ(g_captured.line, 1147);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(g_captured.text.rfind(L"LCMN_ExceptionInfo::PrintDetails, Microsoft C++ exception <std::logic_error @", 0),
              0u)
        << PlatformWideToUtf8(g_captured.text);
    EXPECT_NE(g_captured.text.find(L"> thrown from instruction address "), std::wstring::npos);
    EXPECT_NE(g_captured.text.find(L": nobody expected this\n"), std::wstring::npos);
    // The stack of the handler follows, naming this test.
    EXPECT_NE(g_captured.text.find(L"CatchAllHandlersReportTheExceptionBeingHandled"), std::wstring::npos)
        << PlatformWideToUtf8(g_captured.text);
}

TEST(LCMN_ExceptionInfo, AFrameOutsideEveryModuleIsUnknown)
{
    // With a zeroed context the first frame shown is the record's own address. 0x10 lies in no
    // loaded module, so the module gets a placeholder and the function is given as the bare
    // address.
    EXCEPTION_RECORD record = Record(0x80000003, reinterpret_cast<PVOID>(0x10), {});
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    std::wostringstream out;
    LCMN_ExceptionInfo(&pointers).WriteStackTrace(out);
    EXPECT_EQ(out.str().rfind(L"    at 00000010=<unknown module>!00000010()\n", 0), 0u) << PlatformWideToUtf8(out.str());
}

TEST(LCMN_ExceptionInfo, ReportsGoToTheSinkOrStandardError)
{
    {
        SinkScope sink;
        LCMN_ExceptionInfo::Report(L"to the sink", "LCMN_Somewhere", 12);
        EXPECT_EQ(g_captured.text, L"to the sink");
        EXPECT_EQ(g_captured.file, "LCMN_Somewhere");
        EXPECT_EQ(g_captured.line, 12);
    }
    // The inner block has ended by now, so the default sink is back and the next report goes to
    // standard error.
    testing::internal::CaptureStderr();
    LCMN_ExceptionInfo::Report(L"to standard error \x20AC", "LCMN_Somewhere", 13);
    // The default output adds file and line in front and a newline behind, and turns the wide
    // character 20AC into its three UTF-8 bytes.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "LCMN_Somewhere(13): to standard error \xE2\x82\xAC\n");
}

TEST(LCMN_ExceptionInfo, PrintfIntoStreamsGrowsItsBuffer)
{
    std::wostringstream out;
    std::string narrow(700, 'n');
    // In this wide format %s takes wide text and %S narrow text. The result has 300 + 1 + 700 + 2
    // = 1003 characters, and none may be lost.
    LCMN_PrintToStream(out, L"%s|%S|%d", std::wstring(300, L'w').c_str(), narrow.c_str(), 5);
    EXPECT_EQ(out.str(), std::wstring(300, L'w') + L"|" + std::wstring(700, L'n') + L"|5");
    std::wostringstream what;
    EXPECT_TRUE(LCMN_WriteExceptionWhat(what, std::runtime_error("caf\xC3\xA9")));
    EXPECT_EQ(what.str(), L"caf\xC3\xA9");  // byte by byte
    // An empty what() counts as no message and gives false.
    EXPECT_FALSE(LCMN_WriteExceptionWhat(what, std::runtime_error("")));
}

// Crash reports of whole programs: what they print and how they end.
TEST(LCMN_CrashReport, ANullPointerReadIsReportedWithItsStack)
{
    auto result = RunChild({LCMN_PROBE, "crash-read"});
    const std::string& e = result.error;
    EXPECT_EQ(e.rfind("LCMN_ExceptionInfo(454): LCMN_ExceptionInfo::UnhandledExceptionFilter, dumping unhandled "
                      "exception...\nAccess violation exception (C0000005) at instruction address ",
                      0),
              0u)
        << e;
    EXPECT_NE(e.find(": the program attempted to read from address 00000000\n"), std::string::npos) << e;
    EXPECT_NE(e.find("=LCMN_probe!(anonymous namespace)::ReadThroughNull()"), std::string::npos) << e;
    EXPECT_NE(e.find("LCMN_Probe.cpp:"), std::string::npos) << e;
    EXPECT_NE(e.find("=LCMN_probe!main+"), std::string::npos) << e;
    // Off a terminal the report is followed by termination, which is why the child ends with
    // SIGABRT and not with the fault's own signal.
    EXPECT_NE(e.find("LCMN_ExceptionInfo(186): LCMN_ExceptionInfo::OnTerminate, terminating application\n"),
              std::string::npos)
        << e;
    // A child ended by a signal has no exit code; -1 stands in its place and the signal is given
    // separately.
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_EQ(result.signal, SIGABRT);
}

TEST(LCMN_CrashReport, ANullPointerWriteNamesTheWrite)
{
    auto result = RunChild({LCMN_PROBE, "crash-write"});
    EXPECT_NE(result.error.find("the program attempted to write to address 00000000\n"), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find("WriteThroughNull()"), std::string::npos) << result.error;
    // Any signal will do here; the read test pins down which one.
    EXPECT_NE(result.signal, 0);
}

TEST(LCMN_CrashReport, TheTerminatePolicyAndTheInteractiveDesktop)
{
    // On a terminal without the policy the system's own fault handling
    // follows the report: the fault's own signal.
    auto interactive = RunChild({LCMN_PROBE, "crash-read"}, {}, true);
    EXPECT_NE(interactive.output.find("Access violation exception (C0000005)"), std::string::npos)
        << interactive.output;
    EXPECT_EQ(interactive.output.find("OnTerminate"), std::string::npos) << interactive.output;
    EXPECT_EQ(interactive.signal, SIGSEGV);

    // The policy variable outranks the terminal: the same crash now passes through OnTerminate and
    // ends with SIGABRT instead of SIGSEGV.
    auto policy = RunChild({LCMN_PROBE, "crash-read"}, {{"LCMN_EXCEPTION_INFO_FATAL_EXCEPTION_POLICY", "TERMINATE"}},
                           true);
    EXPECT_NE(policy.output.find("OnTerminate, terminating application"), std::string::npos) << policy.output;
    EXPECT_EQ(policy.signal, SIGABRT);
}

TEST(LCMN_CrashReport, AnUnregisteredTypeGetsTheFormatterHint)
{
    auto result = RunChild({LCMN_PROBE, "throw-unregistered"});
    const std::string& e = result.error;
    EXPECT_NE(e.find("Microsoft C++ exception <UnregisteredFailure @"), std::string::npos) << e;
    // The hint fills the thrown type's name into a sample signature that can be copied into the
    // program.
    EXPECT_NE(e.find("formatted message text unavailable - did you install a template formatter for type "
                     "<UnregisteredFailure> (or a base class)?\n"
                     "e.g. template specialization with signature\n"
                     "template<> bool LCMN_ExceptionInfo::Formatter<UnregisteredFailure>::Format( std::wostream & o, "
                     "const UnregisteredFailure & e )\n"),
              std::string::npos)
        << e;
    EXPECT_NE(e.find("ThrowUnregistered()"), std::string::npos) << e;
    EXPECT_EQ(result.signal, SIGABRT);
}

TEST(LCMN_CrashReport, RegisteredFormattersDescribeThrownObjects)
{
    struct Case {
        const char* what;
        const char* description;
    };
    // Each probe mode is listed twice, once for the line naming the thrown type and once for the
    // message its formatter writes.
    const Case cases[] = {
        {"throw-derived", "Microsoft C++ exception <DerivedFailure @"},
        {"throw-derived", "probe failure 42\n"},
        {"throw-std", "Microsoft C++ exception <std::runtime_error @"},
        {"throw-std", "disk on fire\n"},
    };
    for (const Case& c : cases) {
        auto result = RunChild({LCMN_PROBE, c.what});
        EXPECT_NE(result.error.find(c.description), std::string::npos) << c.what << ": " << result.error;
        // The hint appears when no formatter is found, so its absence shows that the lookup
        // succeeded.
        EXPECT_EQ(result.error.find("formatted message text unavailable"), std::string::npos) << result.error;
    }
}

TEST(LCMN_CrashReport, AFatalErrorShowsItsFirst255Characters)
{
    auto result = RunChild({LCMN_PROBE, "fatal"});
    EXPECT_NE(result.error.find("Galvorin Zel fatal exception (C05A454C) at instruction address "), std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find(": " + std::string(255, 'a') + "\n"), std::string::npos) << result.error;
    // With the check above this fixes the cut from both sides: 255 characters are kept and the b
    // after them is dropped.
    EXPECT_EQ(result.error.find(std::string(255, 'a') + "b"), std::string::npos);
    EXPECT_NE(result.error.find("main+"), std::string::npos) << result.error;
    EXPECT_EQ(result.signal, SIGABRT);
}
