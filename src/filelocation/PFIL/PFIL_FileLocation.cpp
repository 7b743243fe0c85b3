#include "PFIL/PFIL_FileLocation.h"

#include <cstdint>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_BoundedStringConvert.h"
#include "CORB/CORB_WStringFunctions.h"
#include "LFIL/LFIL_FileUtils.h"
#include "PFIL/PFIL_Messages.h"
#include "private/iPFIL_Report.h"

namespace {

const wchar_t kFile[] = L"PFIL_FileLocation";

using ServerName = CORB_BoundedStringConvert<PFIL_FileLocation::kServerNameBound>;
using ShareName = CORB_BoundedStringConvert<PFIL_FileLocation::kShareNameBound>;
using PathName = CORB_BoundedStringConvert<PFIL_FileLocation::kPathNameBound>;
using ZoneName = CORB_BoundedStringConvert<PFIL_FileLocation::kZoneNameBound>;

[[noreturn]] void ThrowBadUNCPath(const RWWString& text, int line) { iPFIL_Throw(PFIL_MSG_BAD_UNC_PATH, text, kFile, line); }

bool FitsBound(const RWWString& text, CORBA::ULong bound) { return CORB_ToUtf16Units(text).size() <= bound; }

}  // namespace

PFIL_FileLocation::PFIL_FileLocation() : PFIL::idlFileLocation() {}

PFIL_FileLocation::PFIL_FileLocation(const PFIL::idlFileLocation& location) : PFIL::idlFileLocation(location) {}

PFIL_FileLocation::~PFIL_FileLocation() = default;

void PFIL_FileLocation::GetFileServerName(RWWString& out) const { ServerName::ToRWWString(out, fileservername); }

void PFIL_FileLocation::GetShareName(RWWString& out) const { ShareName::ToRWWString(out, sharename); }

void PFIL_FileLocation::GetPathName(RWWString& out) const { PathName::ToRWWString(out, pathname); }

void PFIL_FileLocation::SetFileServerName(const RWWString& name) { ServerName::ToIdl(fileservername, name); }

void PFIL_FileLocation::SetShareName(const RWWString& name) { ShareName::ToIdl(sharename, name); }

void PFIL_FileLocation::SetPathName(const RWWString& name) { PathName::ToIdl(pathname, name); }

void PFIL_FileLocation::SetZone(const RWWString& zone) { ZoneName::ToIdl(this->zone, zone); }

void PFIL_FileLocation::SetKind(const PFIL::idlLocationKind& kind) { this->kind = kind; }

void PFIL_GetUNCPath(const PFIL::idlFileLocation& location, RWWString& out)
{
    RWWString serverAndShare = LFIL_CombinePath(ServerName::ToRWWString(location.fileservername),
                                                ShareName::ToRWWString(location.sharename), L'\\');
    out = L"\\\\" + LFIL_CombinePath(serverAndShare, PathName::ToRWWString(location.pathname), L'\\');
}

void PFIL_SetFileLocationFromUNC(RWWString uncPath, PFIL::idlFileLocation& out)
{
    RWWString server, share, path;
    if (!LFIL_SplitUNCPath(uncPath, server, share, path)) {
        ThrowBadUNCPath(L"Supplied path is not a UNC path: " + uncPath, __LINE__);
    }
    if (!FitsBound(server, PFIL_FileLocation::kServerNameBound) ||
        !FitsBound(share, PFIL_FileLocation::kShareNameBound) || !FitsBound(path, PFIL_FileLocation::kPathNameBound)) {
        ThrowBadUNCPath(L"Supplied path is too long for a file location: " + uncPath, __LINE__);
    }
    // Built apart, so that out changes only as a whole.
    PFIL_FileLocation location;
    location.SetFileServerName(server);
    location.SetShareName(share);
    location.SetPathName(path);
    location.SetKind(PFIL::PFIL_NTNativeLocationKind);
    out = location;
}

void PFIL_SplitUNCPath(const RWWString& uncPath, RWWString& server, RWWString& share, RWWString& path)
{
    if (!LFIL_SplitUNCPath(uncPath, server, share, path)) {
        ThrowBadUNCPath(L"Supplied path is not a UNC path: " + uncPath, __LINE__);
    }
    if (PFIL_PlainWithin(server.std(), PFIL_FileLocation::kServerNameBound) &&
        PFIL_PlainWithin(share.std(), PFIL_FileLocation::kShareNameBound) &&
        PFIL_PlainWithin(path.std(), PFIL_FileLocation::kPathNameBound)) {
        return;
    }
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(uncPath, location);
    location.GetFileServerName(server);
    location.GetShareName(share);
    location.GetPathName(path);
}

std::optional<size_t> PFIL_PlainUnits(std::wstring_view text)
{
    size_t units = 0;
    for (const wchar_t c : text) {
        const auto value = static_cast<uint32_t>(c);
        if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
            return std::nullopt;
        }
        units += value > 0xFFFF ? 2 : 1;
    }
    return units;
}

bool PFIL_PlainWithin(std::wstring_view text, size_t bound)
{
    const std::optional<size_t> units = PFIL_PlainUnits(text);
    return units && *units <= bound;
}
