#pragma once
// The one way the file utilities report and fail: a diagnostic line on the
// debug stream that ends with the system text of the error, the failed path
// stored for the caller's messages, and the error left as the thread's last
// error.
#include <string>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

// Writes line followed by the text of error and leaves error as the last
// error; the operation goes on.
void iLFIL_Report(DWORD error, const std::string& line);

// Answers true with no error as the last error.
bool iLFIL_Succeed();

// Reports (when line is not empty), stores path as the failed path (when
// asked for) and answers false with error as the last error.
bool iLFIL_Fail(DWORD error, const std::string& line, RWWString* failedPath = nullptr,
                const RWWString& path = RWWString());
