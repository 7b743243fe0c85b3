/*
 * Passes messages to the current output handler and supplies a handler that writes them in colour
 * to standard error. Narrow messages are widened first, so a handler deals with wide text only. A
 * fatal message throws GLIB_FatalException, but only after the handler has returned.
 */
#include "GLIB/GLIB_Output.h"

#include <iostream>
#include <string>

#include "GLIB/GLIB_FatalException.h"
#include "GLIB/GLIB_StringUtils.h"
#include "private/iGLIB_GlobalsReference.h"
#include "win32/Win32Console.h"
#include "win32/Win32Process.h"

namespace {

// The globals, and with them the handler slot, outlive every report made
// by static objects.
iGLIB_GlobalsReference g_reference;

struct OutputType {
    const char* name;
    WORD colour;
};

constexpr WORD kBrightRed = FOREGROUND_RED | FOREGROUND_INTENSITY;
constexpr WORD kYellow = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
constexpr WORD kGrey = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
constexpr WORD kBrightGreen = FOREGROUND_GREEN | FOREGROUND_INTENSITY;

const OutputType& TypeOf(unsigned type)
{
    static const OutputType kTypes[] = {{"FATAL", kBrightRed}, {"ASSERT", kBrightRed}, {"ERROR", kBrightRed},
                                        {"WARNING", kYellow},  {"TRACE", kGrey},       {"DEBUG", kGrey},
                                        {"INFO", kBrightGreen}};
    // The type is the row index, so the rows must keep the order of the type values. Types above
    // GLIB_OutputInfo share its row.
    return kTypes[type < GLIB_OutputInfo ? type : GLIB_OutputInfo];
}

}  // namespace

void GLIB_Output(unsigned type, const char* message, const char* sourceFile, int line)
{
    GLIB_Output(type, GLIB_ToWide(message).c_str(), sourceFile, line);
}

void GLIB_Output(unsigned type, const wchar_t* message, const char* sourceFile, int line)
{
    {
        // Keeps the globals alive while the handler runs; the scope ends before the throw below.
        iGLIB_GlobalsReference reference;
        GLIB_GetOutputHandler()(type, message ? message : L"", sourceFile, line);
    }
    if (type == GLIB_OutputFatal) {
        throw GLIB_FatalException(message ? message : L"");
    }
}

const char* GLIB_OutputTypeName(unsigned type) { return TypeOf(type).name; }

void GLIB_ConsoleOutputHandler(unsigned type, const wchar_t* message, const char* sourceFile, int line)
{
    std::string text = GLIB_ToNarrow(message);
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // Fails when standard output is not a console, and then no colour is set or restored.
    bool coloured = GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) != FALSE;
    if (coloured) {
        // Replaces only the four foreground bits: attributes 0x17 with kYellow become 0x1E, so the
        // background stays.
        SetConsoleTextAttribute(error, static_cast<WORD>((info.wAttributes & 0xFFF0) | TypeOf(type).colour));
    }
    // std::endl flushes, so the line is out before the old colour returns.
    std::cerr << GLIB_OutputTypeName(type) << ": " << (sourceFile ? sourceFile : "") << "(" << line
              << "): " << text << std::endl;
    if (coloured) {
        SetConsoleTextAttribute(error, info.wAttributes);
    }
}
