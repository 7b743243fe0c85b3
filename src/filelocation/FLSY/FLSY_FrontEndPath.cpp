/*
 * Finds where a UNC path lives on the file server that holds it, and runs scripts there through
 * rsh. The translation takes the path's equivalent where there is one, splits it into server,
 * share and path name, builds an smb URL with the server's address and asks that server's
 * reporting proxy for the local path. FLSY_RunFrontEndScript then takes a host and such a local
 * path, checks the host name and quotes the path for the remote shell.
 */
#include "FLSY/FLSY_FrontEndPath.h"

#include <string>

#include "CNFG/CNFG_RegNamedValue.h"
#include "DFEM/DFEM_DfeiPath.h"
#include "LNET/LNET_functions.h"
#include "PFIL/PFIL_FileLocation.h"
#include "private/iFLSY_Report.h"
#include "rsproxy/ReportingServerProxy.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

// Every byte of the UTF-8 text but the unreserved characters as %XX;
// "\" separates components and becomes "/".
std::string UrlComponents(const RWWString& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string url;
    // The escapes are made from UTF-8 bytes, so one character outside ASCII gives several: "é b\c"
    // becomes "%C3%A9%20b/c". The unsigned type keeps bytes from 0x80 up positive, as the index
    // into kHex needs.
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

const char kScriptFolder[] = "/tobrin/version/scripts/";

// The path as ASCII text: other characters become '?'.
std::string Ascii(const RWWString& text)
{
    std::string ascii;
    for (wchar_t c : text.std())
        ascii.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    return ascii;
}

// One word for a POSIX shell: in single quotes, each quote as '\''.
std::string ShellWord(const std::string& text)
{
    // A backslash escapes nothing inside single quotes, so a quote has to close the word, add an
    // escaped quote and open the word again: a'b becomes 'a'\''b'.
    std::string word = "'";
    for (char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word.push_back(c);
        }
    }
    return word + "'";
}

bool IsPlainHostName(const std::string& host)
{
    // With a leading "-", rsh would read the name as an option.
    if (host.empty() || host[0] == '-') return false;
    for (char c : host) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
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

bool FLSY_PathNeedsNoTranslation(const RWWString& uncPath) { return DFEM_NeedsNoTranslation(uncPath); }

bool FLSY_TranslateToFrontEndLocalPath(const RWWString& uncPath, RWWString& serverName, RWWString& result)
{
    RWWString path;
    // A path without an equivalent is used as it was given.
    if (!FLSY_GetEquivalentPath(uncPath, path)) {
        path = uncPath;
    }
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(path, location);
    location.GetFileServerName(serverName);
    char address[64] = {};
    // This failure alone puts a message in result; the later ones return false without setting it.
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

std::string FLSY_FrontEndScriptText(const char* script, const RWWString& localPath)
{
    return std::string(kScriptFolder) + script + " " + Ascii(localPath);
}

bool FLSY_RunFrontEndScript(const RWWString& host, const char* script, const RWWString& localPath)
{
    // A character outside ASCII becomes '?', which the check below refuses, so no host is
    // contacted under an altered name.
    const std::string hostName = Ascii(host);
    if (!IsPlainHostName(hostName)) {
        iFLSY_Log('E', L"FLSY_FrontEndPath", __LINE__,
                  L"Not running " + PlatformUtf8ToWide(script) + L" on front end '" + host.std() +
                      L"': not a host name");
        return false;
    }
    // The remote shell splits the command into words, so the path is quoted to stay one argument.
    // The script name goes in as it is and has to be a plain word.
    const std::string command = std::string(kScriptFolder) + script + " " + ShellWord(Ascii(localPath));
    iFLSY_Debug(L"FLSY_FrontEndPath", __LINE__,
                L"Executing command: rsh " + PlatformUtf8ToWide(hostName) + L" -l tobroot " +
                    PlatformUtf8ToWide(command));
    // Any value but -1 gives true, other nonzero ones too.
    return PlatformRunProgram({"rsh", hostName, "-l", "tobroot", command}) != -1;
}
