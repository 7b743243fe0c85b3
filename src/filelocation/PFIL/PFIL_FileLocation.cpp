/*
 * Converts between UNC paths and the IDL file location, whose names are unit sequences with a
 * length bound each. PFIL_GetUNCPath first tries to copy the units directly and falls back to
 * converting and joining the names. The way back splits the path, checks the length of each part
 * and fills a location through the setters. PFIL_SplitUNCPath stops after the split when the parts
 * are plain and within their bounds, and otherwise sends them through such a location. A path that
 * does not split or has an overlong part is thrown as PFIL_MSG_BAD_UNC_PATH.
 */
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

// Takes the caller's line, so that the report points at the check that failed and not at this
// helper.
[[noreturn]] void ThrowBadUNCPath(const RWWString& text, int line) { iPFIL_Throw(PFIL_MSG_BAD_UNC_PATH, text, kFile, line); }

// Counts UTF-16 units, not characters: one character above U+FFFF uses up two units of the bound.
bool FitsBound(const RWWString& text, CORBA::ULong bound) { return CORB_ToUtf16Units(text).size() <= bound; }

}  // namespace

PFIL_FileLocation::PFIL_FileLocation() : PFIL::idlFileLocation() {}

PFIL_FileLocation::PFIL_FileLocation(const PFIL::idlFileLocation& location) : PFIL::idlFileLocation(location) {}

PFIL_FileLocation::~PFIL_FileLocation() = default;

// The getters and setters use the converter declared with the bound of their own field, so a
// field's bound and its converter alias have to change together.
void PFIL_FileLocation::GetFileServerName(RWWString& out) const { ServerName::ToRWWString(out, fileservername); }

void PFIL_FileLocation::GetShareName(RWWString& out) const { ShareName::ToRWWString(out, sharename); }

void PFIL_FileLocation::GetPathName(RWWString& out) const { PathName::ToRWWString(out, pathname); }

void PFIL_FileLocation::SetFileServerName(const RWWString& name) { ServerName::ToIdl(fileservername, name); }

void PFIL_FileLocation::SetShareName(const RWWString& name) { ShareName::ToIdl(sharename, name); }

void PFIL_FileLocation::SetPathName(const RWWString& name) { PathName::ToIdl(pathname, name); }

// The parameter hides the member of the same name, hence this->; SetKind does the same.
void PFIL_FileLocation::SetZone(const RWWString& zone) { ZoneName::ToIdl(this->zone, zone); }

void PFIL_FileLocation::SetKind(const PFIL::idlLocationKind& kind) { this->kind = kind; }

namespace {

// The number of units of a bounded name that stand each for its own
// character, as the joined path takes them: the name within its bound,
// cut at a sender's terminator as the getters cut it, with no zero unit
// left and no surrogate. Nothing for any other name.
template <CORBA::ULong N, class Sequence>
std::optional<CORBA::ULong> PlainNameLength(const Sequence& name)
{
    CORBA::ULong length = name.length();
    if (length > N) {
        return std::nullopt;
    }
    // A zero as the last unit marks a terminated name, which ends at its first zero: a, b, 0, x, 0
    // has length 2. The inner loop needs no length check, because that last zero stops it at the
    // latest.
    if (length > 0 && name[length - 1] == 0) {
        CORBA::ULong end = 0;
        while (name[end] != 0) {
            ++end;
        }
        length = end;
    }
    for (CORBA::ULong i = 0; i < length; ++i) {
        const auto unit = static_cast<uint32_t>(name[i]);
        // A zero can only turn up here in a name without a final zero, such as a, 0, b. Such a
        // name and one with surrogates are left to the converters.
        if (unit == 0 || (unit >= 0xD800 && unit <= 0xDFFF)) {
            return std::nullopt;
        }
    }
    return length;
}

template <class Sequence>
void AppendUnits(std::wstring& out, const Sequence& name, CORBA::ULong length)
{
    // Grows the string once and then writes by index, so that the units are not appended one at a
    // time.
    const size_t start = out.size();
    out.resize(start + length);
    wchar_t* to = out.data() + start;
    for (CORBA::ULong i = 0; i < length; ++i) {
        to[i] = static_cast<wchar_t>(name[i]);
    }
}

template <class Sequence>
bool StartsWithBackslash(const Sequence& name, CORBA::ULong length)
{
    // The length test comes first because an empty name has no unit to read; an empty path thus
    // counts as having no separator.
    return length > 0 && name[0] == L'\\';
}

template <class Sequence>
bool EndsWithBackslash(const Sequence& name, CORBA::ULong length)
{
    return length > 0 && name[length - 1] == L'\\';
}

// The UNC path of a location whose names join as they stand (a server and
// a share, no separator where two names meet, each name plain): its text
// straight from the units, as the general join below makes it. False for
// any other location.
bool JoinPlainNames(const PFIL::idlFileLocation& location, std::wstring& out)
{
    const std::optional<CORBA::ULong> server = PlainNameLength<PFIL_FileLocation::kServerNameBound>(location.fileservername);
    const std::optional<CORBA::ULong> share = PlainNameLength<PFIL_FileLocation::kShareNameBound>(location.sharename);
    const std::optional<CORBA::ULong> path = PlainNameLength<PFIL_FileLocation::kPathNameBound>(location.pathname);
    // The lengths are tested for presence before they are read. Only the places where two names
    // meet matter, so a path that ends with a backslash still joins here, while a share that ends
    // with one goes to the general join.
    if (!server || !share || !path || *server == 0 || *share == 0 ||
        EndsWithBackslash(location.fileservername, *server) || StartsWithBackslash(location.sharename, *share) ||
        EndsWithBackslash(location.sharename, *share) || StartsWithBackslash(location.pathname, *path)) {
        return false;
    }
    out.clear();
    // The 4 covers the two leading backslashes and the two separators.
    out.reserve(4 + *server + *share + *path);
    out.append(L"\\\\");
    AppendUnits(out, location.fileservername, *server);
    out.push_back(L'\\');
    AppendUnits(out, location.sharename, *share);
    // An empty path adds no separator: server srv and share Jobs give \\srv\Jobs.
    if (*path > 0) {
        out.push_back(L'\\');
        AppendUnits(out, location.pathname, *path);
    }
    return true;
}

}  // namespace

void PFIL_GetUNCPath(const PFIL::idlFileLocation& location, RWWString& out)
{
    // Most locations' names join as they stand: no conversions, no joins.
    if (JoinPlainNames(location, out.std())) {
        return;
    }
    // Reached with out still unchanged, as JoinPlainNames writes to it only after all its checks
    // have passed.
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
    // Checked before the setters run, so that an overlong part is reported with the whole path in
    // the message.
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
    // Replaces each field, the zone included: it comes from the fresh location, not from what out
    // held before.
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
    // Parts that are not plain are returned as the bounded fields give them back after conversion,
    // and an overlong part throws from the call below.
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(uncPath, location);
    location.GetFileServerName(server);
    location.GetShareName(share);
    location.GetPathName(path);
}

std::optional<size_t> PFIL_PlainUnits(std::wstring_view text)
{
    // One pass without a branch a character: a path is read this way for
    // every file.
    size_t beyondPlane = 0;
    bool refused = false;
    for (const wchar_t c : text) {
        const auto value = static_cast<uint32_t>(c);
        // The subtraction is unsigned, so values below 0xD800 wrap to huge numbers and one
        // comparison covers both ends of the surrogate range 0xD800-0xDFFF. The operators are |
        // and not ||, which would bring back a branch.
        refused |= (value - 0xD800u < 0x800u) | (value > 0x10FFFFu);
        beyondPlane += value > 0xFFFFu;
    }
    if (refused) {
        return std::nullopt;
    }
    // The length in UTF-16 units: the letter a followed by U+1F600 gives 2 + 1 = 3.
    return text.size() + beyondPlane;
}

bool PFIL_PlainWithin(std::wstring_view text, size_t bound)
{
    // Refused text is never within the bound, however short it is.
    const std::optional<size_t> units = PFIL_PlainUnits(text);
    return units && *units <= bound;
}
