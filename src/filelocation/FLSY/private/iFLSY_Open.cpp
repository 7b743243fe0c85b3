#include "private/iFLSY_Open.h"

#include <algorithm>
#include <string>

#include "FLSY/FLSY_Settings.h"
#include "FLSY/FLSY_VolumeInfo.h"
#include "LFIL/LFIL_CreateFile.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"iFLSY_Open";

}  // namespace

HANDLE iFLSY_OpenWithRetries(const LFIL_NameAt& target, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags,
                             DWORD& error)
{
    const std::wstring& path = target.path;
    DWORD attempts = std::max<DWORD>(FLSY_MaxRetries(), 1);
    for (DWORD attempt = 1; attempt <= attempts; ++attempt) {
        HANDLE handle = LFIL_CreateFileAt(target, access, shareMode, nullptr, disposition, flags, false);
        error = handle != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        if (error == 0) {
            return handle;
        }
        if (error != ERROR_SHARING_VIOLATION) {
            break;
        }
        if (attempt == 1) {
            iFLSY_Log('i', kFile, __LINE__, L"Sharing violation on opening '" + path + L"'");
        }
        if (attempt < attempts) {
            Sleep(FLSY_RetrySleep());
        }
    }
    if (error != ERROR_SHARING_VIOLATION) {
        iFLSY_Debug(kFile, __LINE__, L"Error on opening '" + path + L"'." + iFLSY_StatusText(error));
    }
    return INVALID_HANDLE_VALUE;
}

DWORD iFLSY_FileSystemFlags(const wchar_t* path)
{
    DWORD flags = 0;
    DWORD status = FLSY_GetVolumeInfo(path, nullptr, &flags);
    if (status != 0) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Cannot get filesystem info for " + std::wstring(path) + iFLSY_StatusText(status));
    }
    return flags;
}
