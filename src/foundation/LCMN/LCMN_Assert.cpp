/*
 * Reports a failed assertion through one of three outlets and settles whether the process goes on.
 * LCMN_AssertionFailed chooses by LCMN_ProgramContext: the event log when the window station is
 * not interactive, standard error for a console program, otherwise a message box. The first two
 * outlets end the process with exit code 1, and only the message box can return to the caller. The
 * queries for the window station and the program kind are here as well; the kind is cached in an
 * atomic.
 */
#include "LCMN/LCMN_Assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "LCMN/LCMN_ProductName.h"
#include "private/iLCMN_ProgramPath.h"
#include "eventlog/LEVT_NTEventLog.h"
#include "win32/Windows.h"

namespace {

constexpr DWORD kAssertionEventId = 0xC0000000;
constexpr DWORD kQueryFailureEventId = 0xC0000001;
constexpr size_t kReportSize = 1024;

// 0 means not determined yet; LCMN_GetProgramKind stores nothing but a nonzero kind.
std::atomic<int> g_programKind{0};

// The format must take exactly one int, the error code. When the log cannot be opened the message
// is dropped.
void LogQueryFailure(const char* format, DWORD error)
{
    char narrow[128];
    std::snprintf(narrow, sizeof(narrow), format, static_cast<int>(error));
    std::wstring text = PlatformUtf8ToWide(narrow);
    LEVT_NTEventLog log;
    if (log.Open(LCMN_GetProductNameW())) {
        log.Log(kQueryFailureEventId, text.c_str(), nullptr);
    }
}

// The program, process and thread lines every report carries.
std::wstring ProcessLines(const wchar_t* program)
{
    return std::wstring(L"Program: ") + program + L"\nProcess Id: " + std::to_wstring(GetCurrentProcessId()) +
           L"    Thread  Id: " + std::to_wstring(GetCurrentThreadId()) + L"\n";
}

// Reports are cut to the 1023 characters of their fixed buffer.
std::wstring Bounded(std::wstring text) { return text.size() > kReportSize - 1 ? text.substr(0, kReportSize - 1) : text; }

// Answers the visible flag, or false with the name of the failed call.
bool QueryVisible(const char** failedCall)
{
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) {
        *failedCall = "GetProcessWindowStation error %d\n";
        return false;
    }
    USEROBJECTFLAGS flags;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof(flags), nullptr)) {
        *failedCall = "GetUserObjectInformation error %d\n";
        return false;
    }
    *failedCall = nullptr;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

[[noreturn]] void ConsoleReport(const wchar_t* program, const wchar_t* expression, const wchar_t* file,
                                int line)
{
    std::wstring report = Bounded(L"Assertion failure\n" + ProcessLines(program) + L"\nExpression: " + expression +
                                  L"\n\nFile: " + file + L"\nLine: " + std::to_wstring(static_cast<unsigned>(line)) + L"\n");
    std::fputs(PlatformWideToUtf8(report).c_str(), stderr);
    std::fflush(stderr);
    std::exit(1);
}

void MessageBoxReport(const wchar_t* program, const wchar_t* expression, const wchar_t* file, int line)
{
    std::wstring report = Bounded(ProcessLines(program) + L"\nExpression: " + expression + L"\n\nFile: " + file +
                                  L"\nLine: " + std::to_wstring(static_cast<unsigned>(line)) + L"\n");
    int answer = MessageBoxW(nullptr, report.c_str(), L"Vesk Assertion Failed",
                             MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND |
                                 MB_SERVICE_NOTIFICATION);
    // Retry breaks into the debugger and then returns to the failed assertion, Ignore returns at
    // once, and any other answer, including the 0 of a box that could not be shown, ends the
    // process.
    if (answer == IDRETRY) {
        DebugBreak();
    } else if (answer != IDIGNORE) {
        std::exit(1);
    }
}

[[noreturn]] void EventLogReport(const wchar_t* program, const wchar_t* expression, const wchar_t* file,
                                 int line)
{
    std::wstring report = Bounded(std::wstring(expression) + L"\n" + ProcessLines(program) + L"\nFile: " + file +
                                  L"\nLine: " + std::to_wstring(static_cast<unsigned>(line)) + L"\n");
    std::wstring lineText = std::to_wstring(line);
    LEVT_NTEventLog log;
    if (log.Open(LCMN_GetProductNameW())) {
        log.Log(kAssertionEventId, report.c_str(), file, lineText.c_str(), nullptr);
    }
    std::exit(1);
}

}  // namespace
bool LCMN_IsInteractiveWindowStation()
{
    const char* failedCall = nullptr;
    return QueryVisible(&failedCall);
}

bool LCMN_IsInteractiveDesktop()
{
    const char* failedCall = nullptr;
    bool visible = QueryVisible(&failedCall);
    if (failedCall != nullptr) {
        // The error code is read while the arguments are evaluated, before LogQueryFailure makes
        // calls of its own that could replace it.
        LogQueryFailure(failedCall, GetLastError());
    }
    return visible;
}

LCMN_ProgramKind LCMN_GetProgramKind()
{
    int known = g_programKind.load();
    if (known != 0) {
        return static_cast<LCMN_ProgramKind>(known);
    }
    // Linux programs have no subsystem field: a process with a standard
    // error stream is a console program, any other one is undetermined.
    int kind = GetStdHandle(STD_ERROR_HANDLE) != INVALID_HANDLE_VALUE ? LCMN_ProgramConsole
                                                                      : LCMN_ProgramUndetermined;
    if (kind != 0) {
        int expected = 0;
        // The exchange writes only over 0, so threads that arrive together cannot replace a kind
        // already stored. An undetermined result is not stored, and the next call asks again.
        g_programKind.compare_exchange_strong(expected, kind);
    }
    return static_cast<LCMN_ProgramKind>(kind);
}

void LCMN_AssertionFailed(const wchar_t* expression, const wchar_t* sourceFile, int line)
{
    std::wstring path = iLCMN_ProgramPath();
    const wchar_t* program = path.c_str();
    // Null texts become empty ones because the report functions append them to std::wstring, which
    // needs a valid pointer.
    const wchar_t* expr = expression ? expression : L"";
    const wchar_t* file = sourceFile ? sourceFile : L"";
    const LCMN_ProgramContext& context = LCMN_ProgramContext::Instance();
    // EventLogReport and ConsoleReport do not return, so the order of the tests is the order of
    // preference: the message box is reached only when both tests fail.
    if (!context.IsInteractive()) {
        EventLogReport(program, expr, file, line);
    }
    if (context.GetKind() == LCMN_ProgramConsole) {
        ConsoleReport(program, expr, file, line);
    }
    MessageBoxReport(program, expr, file, line);
}
