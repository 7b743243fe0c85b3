/*
 * Ends file operations in a uniform way, with the thread's last error set as the final step so
 * that callers can read it.
 */
#include "private/iLFIL_Failure.h"

#include "LCMN/LCMN_DebugStream.h"
#include "LFIL/LFIL_FileUtils.h"
#include "win32/Win32Error.h"

void iLFIL_Report(DWORD error, const std::string& line)
{
    SetLastError(error);
    LCMN_DebugStream << line << LFIL_LastErrorText() << std::endl;
    // Writing to the stream may itself change the last error, so it is set again.
    SetLastError(error);
}

bool iLFIL_Succeed()
{
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool iLFIL_Fail(DWORD error, const std::string& line, RWWString* failedPath, const RWWString& path)
{
    if (!line.empty()) {
        iLFIL_Report(error, line);
    }
    if (failedPath != nullptr) {
        *failedPath = path;
    }
    SetLastError(error);
    return false;
}
