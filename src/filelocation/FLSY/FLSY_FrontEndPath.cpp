#include "FLSY/FLSY_FrontEndPath.h"

#include <string>

#include "CNFG/CNFG_RegNamedValue.h"
#include "DFEM/DFEM_DfeiPath.h"
#include "LNET/LNET_functions.h"
#include "PFIL/PFIL_FileLocation.h"
#include "rsproxy/ReportingServerProxy.h"
#include "win32/Win32CodePage.h"

namespace {

// Every byte of the UTF-8 text but the unreserved characters as %XX;
// "\" separates components and becomes "/".
std::string UrlComponents(const RWWString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    for (unsigned char c : PlatformWideToUtf8(text.std())) {
        if (c == '\\') {
            url.push_back('/');
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                   c == '_' || c == '~') {
            url.push_back(static_cast<char>(c));
        } else {
            url += {'%', kHex[c >> 4], kHex[c & 0xF]};
        }
    }
    return url;
}

}  // namespace

bool FLSY_GetEquivalentPath(const RWWString& uncPath, RWWString& outPath)
{
    return DFEM_TranslatePath(uncPath, outPath, 1);
}

bool FLSY_GetVirtualServerPath(const RWWString& uncPath, RWWString& outPath)
{
    return DFEM_TranslateVirtualServerPath(uncPath, outPath);
}

bool FLSY_TranslateToFrontEndLocalPath(const RWWString& uncPath, RWWString& serverName, RWWString& result)
{
    RWWString path;
    if (!FLSY_GetEquivalentPath(uncPath, path)) {
        path = uncPath;
    }
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(path, location);
    location.GetFileServerName(serverName);
    char address[64] = {};
    if (LNET_GetHostAddressText(serverName.data(), address) != 0) {
        result = L"Could not translate IP address for server '" + serverName.std() + L"'";
        return false;
    }
    RWWString share, pathName;
    location.GetShareName(share);
    location.GetPathName(pathName);
    const std::string url =
        std::string("smb://") + address + "/" + UrlComponents(share) + "/" + UrlComponents(pathName);
    try {
        ReportingServerProxy* proxy = ReportingServerProxy::getProxy(serverName.toAscii().data());
        const char* urls[] = {url.c_str()};
        std::vector<std::string> paths = proxy->convert2MorrantLocalPaths(urls, 1);
        if (paths.empty()) {
            return false;
        }
        result = RWWString(PlatformUtf8ToWide(paths.front()));
        return true;
    } catch (...) {
        // The proxy library's failures, whatever their type.
        return false;
    }
}

bool FLSY_IsRunMangleScriptEnabled()
{
    CNFG_RegNamedValue<DWORD> value(L"Archiver", L"RunMangleScript", 0,
                                    L"Run a mangle script to rename Morrant files that end in space or '.'", false);
    return value.Value() != 0;
}
