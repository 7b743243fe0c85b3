/*
 * Wraps Windows calls that end the current process, create a temporary file and read an image's
 * link time stamp. The temporary file function sends the system's text for an error to the
 * debugger, while the time stamp function only returns false and leaves its output argument
 * untouched.
 */
#include "LCMN/LCMN_ProcessFunctions.h"

#include <string>

#include "LCMN/LCMN_OutputDebugPrintf.h"
#include "version/WinVer.h"
#include "win32/Windows.h"

namespace {

// The system text of the code, ending with a line break.
std::string SystemText(DWORD code)
{
    char text[512] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof(text), nullptr) == 0) {
        return "error " + std::to_string(code) + "\r\n";
    }
    return text;
}

}  // namespace

void LCMN_TerminateProcess(UINT exitCode)
{
    HANDLE self = OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId());
    if (self == nullptr) {
        OutputDebugStringA("Unable to terminate the process!\n");
        return;
    }
    TerminateProcess(self, exitCode);
    CloseHandle(self);
}

RWWString LCMN_GetTempFileName(const RWWString& directory)
{
    RWWString folder = directory;
    if (folder.isNull()) {
        wchar_t path[MAX_PATH + 1] = {};
        DWORD length = GetTempPathW(MAX_PATH, path);
        if (length == 0 || length > MAX_PATH) {
            // A zero length is a failure with a last error to read; a length above MAX_PATH is the
            // size the path would need, so the error code is chosen here.
            DWORD error = length == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
            OutputDebugPrintf(1024, "%s %s", "GetTempPath() failed with error: ", SystemText(error).c_str());
            folder = L".";
        } else {
            folder = path;
        }
    }
    wchar_t name[MAX_PATH + 1] = {};
    // With 0 as the unique number the system picks a free name and creates the file, so the caller
    // gets a file that already exists.
    if (GetTempFileNameW(folder.data(), L"qzt", 0, name) == 0) {
        DWORD error = GetLastError();
        OutputDebugStringA(SystemText(error).c_str());
        // Writing the debug text may change the last error, so it is put back for the caller.
        SetLastError(error);
        return RWWString();
    }
    return RWWString(name);
}

bool LCMN_GetLinkTimeStamp(DWORD& timeStamp, const char* path)
{
    DWORD stamp = 0;
    if (!PlatformGetLinkTimeStamp(path, &stamp)) {
        return false;
    }
    timeStamp = stamp;
    return true;
}
