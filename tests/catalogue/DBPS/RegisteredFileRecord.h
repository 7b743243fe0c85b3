#pragma once
// File records and locations as the registered-file tests and their probe
// write and read them.
#include <string>

#include "PFIL/PFIL_FileInfo.h"
#include "PFIL/PFIL_FileLocation.h"
#include "win32/Win32CodePage.h"

namespace dbpstest {

inline PFIL_FileInfo File(const std::wstring& server, const std::wstring& share, const std::wstring& path)
{
    PFIL_FileLocation location;
    location.SetFileServerName(server);
    location.SetShareName(share);
    location.SetPathName(path);
    PFIL_FileInfo file;
    file.location = location;
    file.pathKind = 1;
    file.fileSize = 1234;
    return file;
}

// "server|share|path".
inline std::string Names(const PFIL::idlFileLocation& location)
{
    PFIL_FileLocation names(location);
    RWWString server, share, path;
    names.GetFileServerName(server);
    names.GetShareName(share);
    names.GetPathName(path);
    return PlatformWideToUtf8(server.std() + L"|" + share.std() + L"|" + path.std());
}

}  // namespace dbpstest
