/*
 * Checks how a structured exception names its code, writes a traceback and carries a fatal error's
 * text. Most tests build an exception record by hand instead of faulting, and gather the traceback
 * through a callback into a list of lines with their levels. The last two tests need a process of
 * their own, because one writes from two threads and the other ends the process, so they start the
 * probe program with a mode name and read what it wrote.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_StructuredException.h"
#include "testsupport/TestSupport.h"

using testsupport::RunChild;

namespace {

struct Line {
    std::string text;
    int level;
};

// WriteTraceback hands back the pointer it was given along with each line, so the pointer passed
// with this callback must be that of a std::vector<Line>.
void Collect(void* lines, const char* text, int level) { static_cast<std::vector<Line>*>(lines)->push_back({text, level}); }

// The record and context live on this stack frame and the exception is given pointers to them, so
// the traceback is written before the function returns. The context stays zeroed, yet callers
// expect their own names among the frames.
__attribute__((noinline)) std::vector<Line> TracebackAt(unsigned int code, void* address)
{
    EXCEPTION_RECORD record = {};
    record.ExceptionCode = code;
    record.ExceptionAddress = address;
    CONTEXT context = {};
    EXCEPTION_POINTERS pointers = {&record, &context};
    std::vector<Line> lines;
    LCMN_StructuredException(code, &pointers).WriteTraceback(Collect, &lines);
    return lines;
}

// Serves as an address with a known symbol. The empty asm keeps the body from being treated as
// having no effect.
__attribute__((noinline)) void Marker() { asm volatile(""); }

// Calls itself from one call site, so that its frames repeat one address.
__attribute__((noinline)) std::vector<Line> Recurse(int depth)
{
    if (depth == 0) {
        return TracebackAt(0xC0000005, reinterpret_cast<void*>(&Marker));
    }
    std::vector<Line> lines = Recurse(depth - 1);
    // Leaves work to do after the recursive call, so the compiler cannot turn the call into a loop
    // and drop the frames. With depth 3, the calls made at depths 3, 2 and 1 all return to the
    // same address.
    asm volatile("" ::: "memory");
    return lines;
}

void Translate(unsigned int code, PEXCEPTION_POINTERS pointers) { throw LCMN_StructuredException(code, pointers); }

}  // namespace

TEST(LCMN_StructuredException, CodeNames)
{
    struct Case {
        unsigned int code;
        const char* name;
    };
    // The C++ exception code 0xE06D7363 has no name here, although a traceback gives it a header
    // of its own.
    const Case cases[] = {{0x80000001, "GUARD_PAGE"},           {0xC0000005, "ACCESS_VIOLATION"},
                          {0xC0000094, "INT_DIVIDE_BY_ZERO"},   {0xC00000FD, "STACK_OVERFLOW"},
                          {0xC0000026, "INVALID_DISPOSITION"},  {0xE06D7363, "Unknown exception"},
                          {0, "Unknown exception"}};
    for (const Case& c : cases) {
        EXPECT_STREQ(LCMN_StructuredException::CodeName(c.code), c.name) << std::hex << c.code;
    }
}

TEST(LCMN_StructuredException, TracebackListsTheFrames)
{
    testsupport::DebugOutputCapture debug;
    std::vector<Line> lines = TracebackAt(0xC0000094, reinterpret_cast<void*>(&Marker));
    // Header, the line of the faulting address, at least one caller and the closing line. The
    // indexing below relies on this.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().level, 0);
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with this header.
    EXPECT_EQ(lines.front().text.rfind("System exception C0000094 (INT_DIVIDE_BY_ZERO) at address ", 0), 0u);
    EXPECT_EQ(lines.back().text, "traceback complete.");
    EXPECT_EQ(lines.back().level, 2);
    EXPECT_NE(lines[1].text.find(" LCMN_tests(BaseAddr="), std::string::npos) << lines[1].text;
    // The offset is +0 because the record holds the exact address of Marker.
    EXPECT_NE(lines[1].text.find(" (anonymous namespace)::Marker()+0"), std::string::npos) << lines[1].text;
    EXPECT_NE(lines[1].text.find(" File:"), std::string::npos) << lines[1].text;
    EXPECT_NE(lines[1].text.find("LCMN_StructuredExceptionTest.cpp, Line:"), std::string::npos) << lines[1].text;
    EXPECT_EQ(lines[1].level, 1);
    EXPECT_EQ(lines[1].text.back(), '\n');
    bool namesTest = false;
    for (const Line& line : lines) {
        namesTest = namesTest || line.text.find("TracebackListsTheFrames") != std::string::npos;
    }
    EXPECT_TRUE(namesTest);
    // The search path is written to the debug channel and not to the callback, so the capture has
    // to exist before the first traceback.
    EXPECT_EQ(debug.Text().rfind("symbol search path = .;", 0), 0u) << debug.Text();

    std::vector<Line> thrown = TracebackAt(0xE06D7363, reinterpret_cast<void*>(&Marker));
    EXPECT_EQ(thrown.front().text.rfind("Microsoft C++ exception at address ", 0), 0u);
}

TEST(LCMN_StructuredException, ARepeatedAddressEndsTheWalk)
{
    std::vector<Line> lines = Recurse(3);
    ASSERT_GE(lines.size(), 3u);
    // The warning comes just before the closing line, which is written even when the walk ends
    // early. The size check above keeps this index in range.
    const Line& warning = lines[lines.size() - 2];
    EXPECT_EQ(warning.text.rfind("Warning: repeated instruction addr in two consecutive stack frames of traceback: ", 0),
              0u)
        << warning.text;
    EXPECT_NE(warning.text.find(", exiting loop"), std::string::npos);
    EXPECT_EQ(warning.level, 1);
    EXPECT_EQ(lines.back().text, "traceback complete.");
}

TEST(LCMN_StructuredException, AFatalErrorCanBeTranslated)
{
    _se_translator_function previous = _set_se_translator(Translate);
    try {
        LCMN_RaiseFatalError(L"LCMN_Somewhere(12): FATAL ERROR");
    } catch (const LCMN_StructuredException& e) {
        EXPECT_EQ(e.GetCode(), 0xC05A454Cu);
        const EXCEPTION_RECORD& record = *e.GetPointers().ExceptionRecord;
        EXPECT_EQ(record.ExceptionFlags, static_cast<DWORD>(EXCEPTION_NONCONTINUABLE));
        // The first information element holds the address of the message, so the text must still
        // exist when the handler reads it.
        EXPECT_STREQ(reinterpret_cast<const wchar_t*>(record.ExceptionInformation[0]), L"LCMN_Somewhere(12): FATAL ERROR");
    }
    // The translator outlasts the test unless it is put back, and later tests on this thread would
    // then run with Translate.
    _set_se_translator(previous);
}

TEST(LCMN_StructuredException, TracebacksOfTwoThreadsDoNotInterleave)
{
    auto result = RunChild({LCMN_PROBE, "traceback-threads"});
    EXPECT_EQ(result.exitCode, 0);
    const std::string& e = result.error;
    const std::string header = "System exception C0000094 (INT_DIVIDE_BY_ZERO) at address ";
    size_t firstHeader = e.find(header);
    size_t firstEnd = e.find("traceback complete.");
    // Starting one past the first header keeps the search from finding the same one again.
    size_t secondHeader = e.find(header, firstHeader + 1);
    size_t secondEnd = e.find("traceback complete.", firstEnd + 1);
    ASSERT_NE(secondEnd, std::string::npos) << e;
    EXPECT_EQ(firstHeader, 0u);
    EXPECT_LT(firstEnd, secondHeader);
    // The closing text has no line break, so the second header begins at the very next character.
    EXPECT_EQ(secondHeader, firstEnd + std::string("traceback complete.").size());
    EXPECT_EQ(secondEnd + std::string("traceback complete.").size(), e.size());
    EXPECT_NE(e.find("DivideFault()"), std::string::npos) << e;
}

TEST(LCMN_StructuredException, ATracebackInsideATracebackStops)
{
    testsupport::TempDir dir;
    std::string debug = dir.file("debug.txt");
    auto result = RunChild({LCMN_PROBE, "traceback-reentry"}, {{"VELMO_DEBUG_OUTPUT", debug}}, true);
    EXPECT_EQ(testsupport::ReadFile(debug), "exception during exception traceback!\n");
    EXPECT_NE(result.output.find("Expression: tid != ::s_tracebacklock.owner()"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("File: LCMN_StructuredException\r\nLine: 466"), std::string::npos) << result.output;
    // The check on the lock's owner comes before the header is written, so nothing of the
    // traceback gets out.
    EXPECT_EQ(result.output.find("System exception"), std::string::npos);
    EXPECT_EQ(result.exitCode, 1);
}
