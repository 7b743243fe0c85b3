/*
 * Formats a text with the UTC time, the zone offset, the process and thread ids and the program
 * path, then sends it to an attached debugger or shows it in a message box. An exception on the
 * way is caught here and leaves a short debugger line and the answer 0.
 */
#include "LCMN/LCMN_DiagnosticMessage.h"

#include <time.h>

#include <cwchar>
#include <string>

#include "LCMN/LCMN_OutputDebugPrintf.h"
#include "private/iLCMN_ProgramPath.h"
#include "win32/Windows.h"

// Hours move to the hundreds: 330 is 5 hours and 30 minutes, 5 * 100 + 30 = 530, negated to -530.
// Division truncates toward zero, so both parts keep one sign and -330 gives 530.
int LCMN_UtcOffsetHhmm(long minutesWest) { return static_cast<int>(-(minutesWest / 60 * 100 + minutesWest % 60)); }

int LCMN_WriteDiagnosticMessage(const wchar_t* text)
{
    try {
        SYSTEMTIME now;
        GetSystemTime(&now);
        ::tzset();
        int offset = LCMN_UtcOffsetHhmm(::timezone / 60);
        std::wstring path = iLCMN_ProgramPath();
        const wchar_t* program = path.c_str();
        const wchar_t* body = text ? text : L"";
        unsigned long pid = GetCurrentProcessId();
        unsigned long tid = GetCurrentThreadId();
        if (IsDebuggerPresent()) {
            wchar_t line[2048] = {};
            std::swprintf(line, 2048, L"%4u-%02u-%02u %02u:%02u:%02u.%03u UTC%+05d [%lu.%lu] %ls: %ls",
                          now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                          now.wMilliseconds, offset, pid, tid, program, body);
            // swprintf fails on a text too long for the buffer; the terminator set by hand bounds
            // what is left in it.
            line[2047] = L'\0';
            OutputDebugStringW(line);
            return 0;
        }
        wchar_t box[2048] = {};
        std::swprintf(box, 2048,
                      L"Date: %4u-%02u-%02u    Time  %02u:%02u:%02u.%03u UTC%+05d\nProcess Id: %lu       Thread  Id: %lu\nProgram: %ls\n\n%ls\n\n",
                      now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                      now.wMilliseconds, offset, pid, tid, program, body);
        box[2047] = L'\0';
        return MessageBoxW(nullptr, box, L"Vesk Message",
                           MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_SERVICE_NOTIFICATION);
    } catch (...) {
        OutputDebugPrintf(80, "Error writing diagnostic message %p\n", static_cast<const void*>(text));
        return 0;
    }
}
