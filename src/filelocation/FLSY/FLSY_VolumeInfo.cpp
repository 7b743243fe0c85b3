#include "FLSY/FLSY_VolumeInfo.h"

#include "LFIL/LFIL_PathName.h"
#include "win32/Win32Error.h"
#include "win32/Win32Volume.h"

DWORD FLSY_GetVolumeInfo(const wchar_t* path, std::wstring* fileSystemName, DWORD* flags)
{
    if (flags != nullptr) {
        *flags = 0;
    }
    LFIL_PathName name(path);
    std::wstring asked = name.IsUNC() || name.HasDrive() ? name.GetRoot() + L"\\" : std::wstring(name);
    wchar_t volumeName[128];
    wchar_t systemName[64];
    DWORD systemFlags = 0;
    if (!GetVolumeInformationW(asked.c_str(), volumeName, 128, nullptr, nullptr, &systemFlags, systemName, 64)) {
        return GetLastError();
    }
    if (flags != nullptr) {
        *flags = systemFlags;
    }
    if (fileSystemName != nullptr) {
        *fileSystemName = systemName;
    }
    return 0;
}
