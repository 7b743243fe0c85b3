#pragma once
// The common library's report channel: typed reports go to one replaceable
// output handler, the console handler until a program installs its own. A
// FATAL report throws GLIB_FatalException after the handler has run.
#include "GLIB/GLIB_Globals.h"

enum : unsigned {
    GLIB_OutputFatal = 0,
    GLIB_OutputAssert = 1,
    GLIB_OutputError = 2,
    GLIB_OutputWarning = 3,
    GLIB_OutputTrace = 4,
    GLIB_OutputDebug = 5,
    GLIB_OutputInfo = 6,
};

void GLIB_Output(unsigned type, const char* message, const char* sourceFile, int line);
void GLIB_Output(unsigned type, const wchar_t* message, const char* sourceFile, int line);

GLIB_OutputHandler GLIB_GetOutputHandler();
// Null installs GLIB_ConsoleOutputHandler; answers the handler installed before.
GLIB_OutputHandler GLIB_SetOutputHandler(GLIB_OutputHandler handler);

// One line on standard error: "TYPE: file(line): message". While standard
// output is a console, the line is written in the colour of its type
// through the standard error handle (so only when that is a console too),
// and the console's colours are set back afterwards.
void GLIB_ConsoleOutputHandler(unsigned type, const wchar_t* message, const char* sourceFile, int line);

// "FATAL", "ASSERT", "ERROR", "WARNING", "TRACE", "DEBUG"; "INFO" for 6 and
// every other value.
const char* GLIB_OutputTypeName(unsigned type);
