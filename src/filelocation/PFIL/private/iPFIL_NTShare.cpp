#include "private/iPFIL_NTShare.h"

#include <vector>

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "LFIL/LFIL_FileUtils.h"
#include "PFIL/PFIL_Messages.h"
#include "PFIL/PFIL_VirtualServer.h"
#include "STRG/STRG_functions.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_LocationTranslator.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

const wchar_t kFile[] = L"iPFIL_FolderAlias";
constexpr size_t kMacNameLength = 31;

// Read once, at the first question.
const RWWString& StandardSharePrefix()
{
    static const RWWString prefix =
        CNFG_RegNamedValue<RWWString>(L"PFIL\\Sharing", L"StandardSharePrefix", RWWString(L"JobsOn"),
                                      L"Share name prefix identifying standard system shares", false)
            .Value();
    return prefix;
}

// The names of a path between its backslashes.
std::vector<std::wstring> Components(const std::wstring& path)
{
    std::vector<std::wstring> parts;
    for (const RWWString& part : STRG_Tokenize(path, L"\\", 0)) {
        parts.push_back(part.std());
    }
    return parts;
}

std::wstring Joined(const std::vector<std::wstring>& parts)
{
    std::wstring path;
    for (size_t i = 0; i < parts.size(); ++i) {
        path += (i > 0 ? L"\\" : L"") + parts[i];
    }
    return path;
}

// The path below a folder of a local path inside it.
std::wstring Below(const std::wstring& path, const std::wstring& folder)
{
    size_t skip = folder.size();
    if (skip < path.size() && path[skip] == L'\\') {
        ++skip;
    }
    return skip >= path.size() ? std::wstring() : path.substr(skip);
}

// Components longer than a Macintosh name takes their short form, taken
// from the same number of last components of the full path's short form.
std::wstring WithShortComponents(const std::wstring& relative, const PFIL_Location& location)
{
    std::vector<std::wstring> parts = Components(relative);
    bool tooLong = false;
    for (const std::wstring& part : parts) {
        tooLong = tooLong || part.size() > kMacNameLength;
    }
    if (!tooLong) {
        return relative;
    }
    RWWString full;
    location.GetFullPath(full);
    WCHAR shortPath[MAX_PATH] = {};
    DWORD length = GetShortPathNameW(full, shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        DWORD error = length == 0 ? GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
        iPFIL_ThrowWin32(error, L"GetShortPathName " + full.std() + L"  Win32 error message: " +
                                    iPFIL_SystemMessage(error).std(),
                         kFile, __LINE__);
    }
    std::vector<std::wstring> shortParts = Components(shortPath);
    if (shortParts.size() < parts.size()) {
        return relative;
    }
    size_t offset = shortParts.size() - parts.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].size() > kMacNameLength) {
            parts[i] = shortParts[offset + i];
        }
    }
    return Joined(parts);
}

}  // namespace

iPFIL_NTShare::iPFIL_NTShare(iPFIL_FileServer* server, const RWWString& name, const RWWString& localPath)
    : iPFIL_FolderAlias(server, name, localPath), m_hidden(!name.isNull() && name.std().back() == L'$')
{
}

void iPFIL_NTShare::GetFullPath(RWWString& out) const
{
    out = L"\\\\" + m_server->GetNTName().std() + L"\\" + m_name.std();
}

bool iPFIL_NTShare::GetPathForKind(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                                  RWWString& zone) const
{
    int side = iPFIL_SideOfKind(kind);
    if (side < 0) {
        return false;
    }
    m_server->GetName(server, side);
    m_server->GetZone(zone, side);
    share = m_name;
    path = RWWString();
    return true;
}

bool iPFIL_NTShare::TranslateThroughShare(const PFIL_Location& location, RWWString& path, RWWString& server,
                                          RWWString& share, RWWString& zone) const
{
    m_server->GetName(server, iPFIL_MacShareKind);
    m_server->GetZone(zone, iPFIL_MacShareKind);
    RWWString localPath;
    location.GetLocalPath(localPath);
    std::shared_ptr<iPFIL_FolderAlias> volume = m_server->FindShareByLocalPath(localPath, iPFIL_MacShareKind);
    if (!volume) {
        iPFIL_Throw(PFIL_MSG_NO_MAC_VOLUME,
                    L"Can't resolve location whose local NT path is " + localPath.std() +
                        L" relative to a Mac share on NT server " + m_server->GetNTName().std(),
                    kFile, __LINE__);
    }
    share = volume->GetName();
    const std::wstring& volumePath = volume->GetLocalPathOfShare().std();
    std::wstring relative;
    if (volumePath.size() > 2 && m_path.length() > 2) {
        if (volumePath.size() == m_path.length()) {
            relative = location.GetPath().std();
        } else {
            std::wstring joined = LFIL_CombinePath(m_path, location.GetPath(), L'\\').std();
            relative = Below(joined, volumePath);
        }
    }
    path = WithShortComponents(relative, location);
    return true;
}

bool iPFIL_NTShare::IsStandardShare() const
{
    const RWWString& prefix = StandardSharePrefix();
    if (!prefix.isNull() && iPFIL_StartsWithIgnoringCase(m_name, prefix)) {
        return true;
    }
    if (!CNFG_IsPellimorEdition()) {
        return false;
    }
    if (iPFIL_StartsWithIgnoringCase(m_name, m_server->GetNTName() + L".")) {
        return true;
    }
    RWWString server;
    RWWString share;
    return PFIL_SplitVirtualServerShare(m_name, server, share);
}
