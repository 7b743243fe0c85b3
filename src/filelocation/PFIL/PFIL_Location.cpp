/*
 * Resolves a file location to a standard share and a path below it, and derives the other forms
 * from that pair. The public constructors pass their parts to Resolve, which looks up the server,
 * the named share and the standard share in that order, rebases the path onto the standard share
 * and last takes the spelling found on disk. The state is m_share and m_path; a null m_share marks
 * a plain local location, whose m_path is the whole path. The getters join the share's own values
 * with m_path, and TranslateTo puts the result of GetPathForKind into the syntax of the wanted
 * kind.
 */
#include "PFIL/PFIL_Location.h"

#include <vector>

#include "LFIL/LFIL_FileUtils.h"
#include "PFIL/PFIL_Messages.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_LocationTranslator.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_Report.h"

namespace {

const wchar_t kFile[] = L"PFIL_Location";
constexpr DWORD kNetworkNameNotFound = 67;  // ERROR_BAD_NET_NAME

// The text in why is appended directly to the message, so it is either empty or starts with a
// space.
[[noreturn]] void ThrowNotStandardized(const RWWString& path, const wchar_t* why, int line)
{
    iPFIL_Throw(PFIL_MSG_CANNOT_STANDARDIZE_PATH,
                L"Could not translate path " + iPFIL_Quoted(path).std() + L" to standardized NT form" + why, kFile,
                line);
}

// The components joined by '\', "." dropped and ".." resolved; false when
// the path climbs above its start. '/' separates as '\' does, as in every
// file call (a decoded %2F of a Java path included).
bool Normalized(const std::wstring& path, std::wstring& out)
{
    // Empty parts are dropped too, so leading, doubled and final separators vanish:
    // \job1\\tmp\..\a.pdf becomes job1\a.pdf. A ".." with no part left to remove ends the work
    // with false, and out stays unchanged.
    std::vector<std::wstring> parts;
    size_t start = 0;
    // After a final separator start equals the size; substr still accepts that position and gives
    // an empty part.
    while (start <= path.size()) {
        size_t end = path.find_first_of(L"\\/", start);
        std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part == L"..") {
            if (parts.empty()) {
                return false;
            }
            parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    out.clear();
    for (const std::wstring& part : parts) {
        out += (out.empty() ? L"" : L"\\") + part;
    }
    return true;
}

// The path of a share's folder below its standard share's folder.
RWWString PathBelow(const RWWString& standardFolder, const RWWString& folder)
{
    // Compares lengths only, so the caller must pass a folder that is the standard folder or lies
    // below it. Equal folders give an empty path.
    const std::wstring& outer = standardFolder.std();
    const std::wstring& inner = folder.std();
    if (outer.empty() || outer.size() >= inner.size()) {
        return RWWString();
    }
    return inner.substr(outer.back() == L'\\' ? outer.size() : outer.size() + 1);
}

}  // namespace

PFIL_Location::PFIL_Location(const RWWString& path, const RWWString& server, const RWWString& share,
                             const RWWString& zone, PFIL::idlLocationKind kind)
{
    Resolve(path, server, share, zone, static_cast<int>(kind));
}

// Splits at the first two backslashes after the prefix: \\srv\Jobs\a\b.pdf gives server srv, share
// Jobs and path a\b.pdf. A text of just two backslashes is too short for this branch and counts as
// not UNC.
PFIL_Location::PFIL_Location(const RWWString& uncPath, bool mustBeUNC)
{
    const std::wstring& text = uncPath.std();
    if (text.size() > 2 && text.compare(0, 2, L"\\\\") == 0) {
        std::wstring rest = text.substr(2);
        size_t serverEnd = rest.find(L'\\');
        std::wstring server = rest.substr(0, serverEnd);
        std::wstring afterServer = serverEnd == std::wstring::npos ? std::wstring() : rest.substr(serverEnd + 1);
        size_t shareEnd = afterServer.find(L'\\');
        std::wstring share = afterServer.substr(0, shareEnd);
        if (server.empty() || share.empty()) {
            iPFIL_Throw(PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: " + text, kFile, __LINE__);
        }
        std::wstring path = shareEnd == std::wstring::npos ? std::wstring() : afterServer.substr(shareEnd + 1);
        Resolve(path, server, share, RWWString(), PFIL::PFIL_StandardizedLocationKind);
        // Leaves here because the assignment at the end would replace the resolved m_path with the
        // raw text.
        return;
    }
    if (mustBeUNC) {
        iPFIL_Throw(PFIL_MSG_BAD_UNC_PATH, L"Supplied path is not a UNC path: " + text, kFile, __LINE__);
    }
    m_path = uncPath;
}

// The tag selects this constructor, which takes the text as it is: no UNC parsing, no look-up, and
// m_share stays null.
PFIL_Location::PFIL_Location(const RWWString& localPath, PlainTag) : m_path(localPath) {}

// A copy refers to the same standard share object, which lives until the last location that holds
// it is gone.
PFIL_Location::PFIL_Location(const PFIL_Location& other) = default;

PFIL_Location& PFIL_Location::operator=(const PFIL_Location& other) = default;

PFIL_Location::~PFIL_Location() = default;

// Each check that throws here runs before m_share and m_path are set. The steps build on one
// another: the side of the kind selects the server look-up, the server gives the named share, and
// that share gives its standard share.
void PFIL_Location::Resolve(const RWWString& path, const RWWString& server, const RWWString& share,
                            const RWWString& zone, int kind)
{
    int side = iPFIL_SideOfKind(kind);
    // A negative side means an unknown kind. It has to be refused first, since the look-ups below
    // take the side as an argument.
    if (side < 0) {
        ThrowNotStandardized(path, (L" (no location kind " + iPFIL_Number(kind).std() + L")").c_str(), __LINE__);
    }
    bool mac = side == iPFIL_MacShareKind;
    iPFIL_FileServer* fileServer = iPFIL_FileServer::Find(server, zone, side);
    if (fileServer == nullptr) {
        iPFIL_Throw(mac ? PFIL_MSG_MAC_SERVER_NOT_AVAILABLE : PFIL_MSG_NT_SERVER_NOT_AVAILABLE,
                    RWWString(mac ? L"Mac server " : L"NT server ") + iPFIL_Quoted(server) + L" not available", kFile,
                    __LINE__);
    }
    std::shared_ptr<iPFIL_FolderAlias> named = fileServer->FindShare(share, side);
    if (!named) {
        iPFIL_ThrowWin32(kNetworkNameNotFound,
                         RWWString(mac ? L"Mac share " : L"NT share ") + iPFIL_Quoted(share) +
                             L" not found on server " + iPFIL_Quoted(server),
                         kFile, __LINE__);
    }
    std::shared_ptr<iPFIL_NTShare> standard = named->GetStandardShare();
    if (!standard) {
        iPFIL_Throw(PFIL_MSG_NO_STANDARD_SHARE,
                    L"Could not find a suitable standard NT share on server " + iPFIL_Quoted(server).std() +
                        L" to resolve location relative to",
                    kFile, __LINE__);
    }
    // The offset of the named share inside the standard share. It is empty when both have the same
    // folder.
    RWWString resolved = PathBelow(standard->GetLocalPathOfShare(), named->GetLocalPathOfShare());
    if (!path.isNull()) {
        RWWString standardized;
        if (!iPFIL_GetLocationTranslator(kind)->ToStandardized(path, standardized, kind)) {
            ThrowNotStandardized(path, L"", __LINE__);
        }
        std::wstring normalized;
        // Normalized after the join, so that ".." is resolved against the full path below the
        // standard share. With job1 as the offset, a\..\b gives job1\b, while ..\..\x climbs too
        // far and is refused.
        if (!Normalized(LFIL_CombinePath(resolved, standardized, L'\\').std(), normalized)) {
            ThrowNotStandardized(path, L" (it leads out of its share)", __LINE__);
        }
        resolved = normalized;
    }
    m_share = standard;
    m_path = resolved;
    // A null path stands for the share's folder itself; it needs neither translation nor the
    // look-up on disk.
    if (path.isNull()) {
        return;
    }
    // The names as they are on disk, when the file is there.
    RWWString full;
    // GetFullPath reads m_share and m_path, so both must be set by now. During construction the
    // virtual call runs this class's own version.
    GetFullPath(full);
    RWWString onDisk;
    if (LFIL_GetLongFullPath(full, onDisk)) {
        // Cuts off the root and the separator after it: with the root \\srv\JobsOn of 12 units,
        // \\srv\JobsOn\job1\A.pdf leaves job1\A.pdf. If the look-up fails, the computed path
        // stays.
        size_t root = LFIL_GetPathRoot(onDisk).length();
        m_path = root < onDisk.length() ? onDisk(root + 1, onDisk.length() - root - 1) : RWWString();
    }
}

bool PFIL_Location::GetServerName(RWWString& out, PFIL::idlLocationKind kind) const
{
    if (!m_share) {
        out = RWWString();
        return true;
    }
    m_share->GetServerName(out, kind);
    return true;
}

void PFIL_Location::GetFullPath(RWWString& out) const
{
    if (!m_share) {
        out = m_path;
        return;
    }
    RWWString shareFull;
    m_share->GetFullPath(shareFull);
    out = LFIL_CombinePath(shareFull, m_path, L'\\');
}

void PFIL_Location::GetLocalPath(RWWString& out) const
{
    out = m_share ? LFIL_CombinePath(m_share->GetLocalPathOfShare(), m_path, L'\\') : m_path;
}

bool PFIL_Location::GetPathForKind(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                                   RWWString& zone) const
{
    int side = iPFIL_SideOfKind(kind);
    if (!m_share || side < 0) {
        return false;
    }
    // The Macintosh side gets the whole location, because the volume that covers the file need not
    // match the standard share, so m_path cannot simply be appended.
    if (side == iPFIL_MacShareKind) {
        return m_share->TranslateThroughShare(*this, path, server, share, zone);
    }
    RWWString sharePath;
    bool result = m_share->GetPathForKind(kind, sharePath, server, share, zone);
    path = LFIL_CombinePath(sharePath, m_path, L'\\');
    return result;
}

bool PFIL_Location::TranslateThroughShare(const PFIL_Location&, RWWString&, RWWString&, RWWString&,
                                          RWWString&) const
{
    // The outputs are left untouched. GetPathForKind makes this call on m_share, so it reaches a
    // share's own override.
    return false;
}

bool PFIL_Location::TranslateTo(PFIL::idlLocationKind kind, RWWString& path, RWWString& server, RWWString& share,
                                RWWString& zone) const
{
    RWWString standardized;
    bool result = GetPathForKind(kind, standardized, server, share, zone);
    const iPFIL_LocationTranslator* translator = iPFIL_GetLocationTranslator(kind);
    RWWString translated;
    // The tests run from left to right, so the translator is used only when it exists. On a throw
    // path is unchanged, but server, share and zone may already have been written by
    // GetPathForKind.
    if (!m_share || translator == nullptr || !translator->FromStandardized(standardized, translated, kind)) {
        iPFIL_Throw(PFIL_MSG_CANNOT_TRANSLATE_TO_KIND,
                    L"Cannot translate standard path " + (m_share ? standardized : m_path).std() + L" to kind " +
                        iPFIL_Number(static_cast<unsigned long long>(kind)).std(),
                    kFile, __LINE__);
    }
    path = translated;
    return result;
}
