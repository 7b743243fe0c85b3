/*
 * Translates server and share names, whole paths and locations of virtual servers to a front-end
 * host, and paths on such a host back to the virtual server. The forward way builds the published
 * share name, reads the volume's host list from the registry, fetches the manager's list, probes
 * hosts that both name and picks one. The backward way splits a share name at its first dot and
 * asks whether the front part is a virtual server. Translating a whole path joins the two: a
 * front-end path is first brought back to its virtual server, then sent forward to a host. A test
 * on the path's text comes first, so that ordinary paths skip all of this.
 */
#include "DFEM/DFEM_DfeiPath.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_Orb.h"
#include "CORB/CORB_WStringFunctions.h"
#include "DFEM/DFEM_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathText.h"
#include "PFIL/PFIL_FileLocation.h"
#include "PFIL/PFIL_Location.h"
#include "PFIL/PFIL_Messages.h"
#include "PFIL/PFIL_VirtualServer.h"
#include "TORB/TORB_SystemBinders.h"
#include "diag/DIAG_LogMessage.h"
#include "idl/DFEM.hh"
#include "private/iDFEM_Registry.h"

namespace {

const wchar_t kFile[] = L"DFEM_DfeiPath";

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

// A uniform draw from one generator of the process.
size_t RandomIndex(size_t count)
{
    // The generator changes with every draw and is shared by all threads, hence the lock around
    // it. The count must be at least 1, because count - 1 would wrap at 0; the caller returns
    // before the draw when it has no candidates.
    static std::mutex lock;
    static std::mt19937_64 generator{std::random_device{}()};
    std::lock_guard<std::mutex> hold(lock);
    return std::uniform_int_distribution<size_t>(0, count - 1)(generator);
}

RWWString Trimmed(const RWWString& text) { return text.strip(RWWString::both, L' '); }

// The host names of a list separated by ";", blanks around each removed;
// runs of ";" are one separator.
std::vector<RWWString> HostNames(const RWWString& list)
{
    std::vector<RWWString> names;
    const std::wstring& text = list.std();
    size_t start = 0;
    // The bound includes text.size() so that the piece after the last separator is also taken, and
    // an empty list ends after one empty piece. "A; B;;" gives the pieces "A", " B", "" and "", of
    // which "A" and "B" are kept; start then is 7, past the size of 6.
    while (start <= text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        RWWString name = Trimmed(RWWString(text.substr(start, end - start)));
        if (!name.isNull()) {
            names.push_back(name);
        }
        start = end + 1;
    }
    return names;
}

// The front-end manager's list; false (logged) when it cannot be had.
bool FrontEndHosts(DFEM::idlDFEInfoSeq_var& hosts)
{
    try {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        if (CORBA::is_nil(orb)) {
            return false;
        }
        DFEM::idlDFEManager_var manager =
            TORB_SystemBinder<DFEM::idlDFEManager>().ResolveJobOrSingleton(orb, TORB_kDFEManagerObject, false);
        // The _var takes ownership of the returned sequence and frees it, so the caller has
        // nothing to release.
        hosts = manager->GetDFEInfo();
    } catch (const CORBA::Exception& failure) {
        // A system exception, or the naming service's answer that no
        // manager is bound: no host can be chosen.
        Log('E', __LINE__,
            L"CORBA system exception thrown during retrieving DFE info.\n" + CORB_ExceptionText(failure));
        return false;
    }
    // A null sequence counts as a failure too, because the caller dereferences the result as soon
    // as this answers true.
    return hosts.operator->() != nullptr;
}

RWWString Text(const CORB::idlWString& text)
{
    RWWString out;
    CORB_WStringToRWWString(out, text);
    return out;
}

// Whether the host has the share: a location on it resolves. A host that
// is unknown or lacks the share is passed over; other failures go on.
bool HostServesShare(const RWWString& host, const RWWString& share)
{
    try {
        // The object is made only to see whether its constructor throws; nothing reads it
        // afterwards. Every Win32 failure means the host is passed over, whatever its code, while
        // other exceptions do so for the three codes below alone.
        PFIL_Location probe(L"", host, share, L"", PFIL::PFIL_StandardizedLocationKind);
        return true;
    } catch (const COMN_Win32Exception&) {
        return false;
    } catch (const COMN_Exception& failure) {
        const int32_t code = failure.GetCode();
        if (code == PFIL_MSG_NT_SERVER_NOT_AVAILABLE || code == PFIL_MSG_MAC_SERVER_NOT_AVAILABLE ||
            code == PFIL_MSG_NO_STANDARD_SHARE) {
            return false;
        }
        throw;
    }
}

// The hosts of the list that the manager lists as available (value1 0)
// and that have the share, in list order; a host listed twice by the
// manager counts twice.
std::vector<RWWString> Candidates(const std::vector<RWWString>& names, const DFEM::idlDFEInfoSeq& hosts,
                                  const RWWString& share)
{
    std::vector<RWWString> candidates;
    for (const RWWString& name : names) {
        for (CORBA::ULong i = 0; i < hosts.length(); ++i) {
            if (hosts[i].value1 != 0 || !iDFEM_EqualIgnoringCase(Text(hosts[i].dfeName), name)) {
                continue;
            }
            // A failed probe ends the search through the manager's list for this name, so a host
            // listed twice is not probed again. After a success the search goes on: if the manager
            // lists A twice and B once, the result is A, A, B, and a random draw takes A two times
            // in three.
            if (!HostServesShare(name, share)) {
                break;
            }
            candidates.push_back(name);
        }
    }
    return candidates;
}

// Looks up the volume's hosts and picks one that serves it; for server SRV and share VOL1 the
// share sought on the hosts is "SRV.VOL1". The share name is written before the outcome is known,
// so on false it may already be changed while the server name is not.
bool TranslateVirtualShare(const PFIL_VirtualServerInfo& entry, const RWWString& server, const RWWString& share,
                           RWWString& outServer, RWWString& outShare, unsigned char flag)
{
    const RWWString prefix = entry.name + L".";
    RWWString volume = share;
    outShare = prefix + volume;
    std::vector<PFIL_RegistryValue> values = iDFEM_ServerValues(server);
    if (entry.directConnect) {
        std::vector<PFIL_RegistryValue> mapped;
        PFIL_GetMappedVolumes(server, mapped);
        // On a direct-connect server the given share may be the mapped name, but hosts are
        // registered under the volume's own name. With a mapping V1 = Users, the share Users
        // becomes volume V1 and published share "SRV.V1". An entry that maps a name to itself
        // would change nothing and is skipped.
        for (const PFIL_RegistryValue& value : mapped) {
            if (iDFEM_EqualIgnoringCase(value.data, share) && !iDFEM_EqualIgnoringCase(value.data, value.name)) {
                volume = value.name;
                outShare = prefix + volume;
                break;
            }
        }
    }
    RWWString hostList;
    bool listed = false;
    for (const PFIL_RegistryValue& value : values) {
        if (iDFEM_EqualIgnoringCase(value.name, volume)) {
            hostList = Trimmed(value.data);
            listed = true;
            break;
        }
    }
    // An unlisted volume and one whose list is blank end alike, before the front-end manager is
    // asked or a host probed.
    if (!listed || hostList.isNull()) {
        return false;
    }
    DFEM::idlDFEInfoSeq_var hosts;
    if (!FrontEndHosts(hosts)) {
        return false;
    }
    std::vector<RWWString> candidates = Candidates(HostNames(hostList), hosts.in(), outShare);
    if (candidates.empty()) {
        return false;
    }
    // The candidates keep the order of the registry's list, so any flag but 0 prefers the host
    // written first there.
    outServer = candidates[flag == 0 ? RandomIndex(candidates.size()) : 0];
    return true;
}

bool LogPathSwitches()
{
    bool on = false;
    CNFG_ConfigParamAccess().GetValue(
        L"DFEM", L"LogPathSwitchMessagesToDiag", on, false,
        L"Log single point of failure path translation messages to the diag; Non-zero=True, Zero=False(Default)");
    return on;
}

RWWString UncPath(const PFIL::idlFileLocation& location)
{
    RWWString path;
    PFIL_GetUNCPath(location, path);
    return path;
}

// True when the path's server is no virtual server and its share names none
// either, so that no translation changes it: read from the text in place,
// without making its file location or copying its parts. A path whose parts
// a location would not hold as written goes the long way (which refuses one
// that does not fit). Only the Pellimor edition has virtual servers (its
// table is never read in another), so elsewhere the split alone answers.
bool NamesNoVirtualServer(const RWWString& uncPath)
{
    // The views point into uncPath's own buffer and are valid only as long as it is; the parts are
    // copied further down, once the lookups need strings.
    std::wstring_view server, share, path;
    if (!LFIL_SplitUNCPath(std::wstring_view(uncPath.data()), server, share, path) ||
        !PFIL_PlainWithin(server, PFIL_FileLocation::kServerNameBound) ||
        !PFIL_PlainWithin(share, PFIL_FileLocation::kShareNameBound) ||
        !PFIL_PlainWithin(path, PFIL_FileLocation::kPathNameBound)) {
        return false;
    }
    if (!CNFG_IsPellimorEdition()) {
        return true;
    }
    RWWString splitServer, splitShare;
    // The share is split only when the server itself is not virtual. Of the split just the answer
    // counts; its two output names are dropped.
    return !PFIL_IsVirtualServer(RWWString(std::wstring(server))) &&
           !DFEM_SplitVirtualServerName(RWWString(std::wstring(share)), splitServer, splitShare);
}

PFIL_FileLocation FromUnc(const RWWString& path)
{
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(path, location);
    return location;
}

// The location through the server's "MappedVolumes": true with the share
// mapped (or kept where it is published under another name), false where
// the list holds it with no data or not at all; nothing without a list.
std::optional<bool> MappedVolume(const RWWString& server, const RWWString& share, PFIL_FileLocation& location)
{
    RWWString mapped;
    switch (iDFEM_LookUpMappedVolume(server, share, mapped)) {
    case iDFEM_Mapping::Mapped:
        // This is the one case that changes the location. The empty result after the switch
        // differs from false: it tells the caller that there is no list to judge by, so that it
        // goes on with its other way of translating.
        location.SetShareName(mapped);
        return true;
    case iDFEM_Mapping::PublishedAs:
        return true;
    case iDFEM_Mapping::Empty:
    case iDFEM_Mapping::NotFound:
        return false;
    case iDFEM_Mapping::Unlisted:
        break;
    }
    return std::nullopt;
}

}  // namespace

bool DFEM_TranslateServerShare(const RWWString& server, const RWWString& share, RWWString& outServer,
                               RWWString& outShare, const RWWString& /*frontEndId*/, unsigned char flag)
{
    PFIL_VirtualServerInfo entry;
    bool result = true;
    if (PFIL_GetVirtualServer(server, entry)) {
        result = TranslateVirtualShare(entry, server, share, outServer, outShare, flag);
    } else {
        outServer = server;
        outShare = share;
    }
    // The switch governs both messages below. A success goes to the debug log under this module's
    // control, a failure is logged as a warning.
    if (!LogPathSwitches()) {
        return result;
    }
    if (result) {
        LCMN_DEBUG_LOG(DFEM_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                       L"Server name: " << server.std() << L" Share name: " << share.std()
                                        << L" was successfully translated to the available equivalent server name: "
                                        << outServer.std() << L" share name: " << outShare.std());
    } else {
        Log('W', __LINE__,
            L"Failed to translate the server name: " + server.std() + L" Share name: " + share.std() +
                L" to the available equivalent server name/share name.");
    }
    return result;
}

bool DFEM_SplitVirtualServerName(const RWWString& frontEndShare, RWWString& outServer, RWWString& outShare)
{
    const std::wstring& name = frontEndShare.std();
    // The token runs from the first character that is no dot to the next dot. "SRV.A.B" gives
    // token "SRV" and volume "A.B", since only the first dot divides; "SRV" without a dot gives
    // itself as both.
    const size_t start = name.find_first_not_of(L'.');
    if (start == std::wstring::npos) {
        return false;
    }
    const size_t end = name.find(L'.', start);
    const RWWString token(name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    PFIL_VirtualServerInfo entry;
    // A dot alone proves nothing: only a token known as a virtual server makes this a published
    // name. Otherwise the outputs stay untouched.
    if (!PFIL_GetVirtualServer(token, entry)) {
        return false;
    }
    outServer = token;
    outServer.toUpper();
    const size_t period = name.find(L'.');
    outShare = period == std::wstring::npos ? frontEndShare : RWWString(name.substr(period + 1));
    if (entry.directConnect) {
        std::vector<PFIL_RegistryValue> mapped;
        PFIL_GetMappedVolumes(entry.name, mapped);
        // The reverse of the lookup in TranslateVirtualShare: here the volume's name is matched
        // and its data taken, so with V1 = Users the share "SRV.V1" yields Users. A volume mapped
        // to nothing, or not in the list, keeps its own name.
        for (const PFIL_RegistryValue& value : mapped) {
            if (iDFEM_EqualIgnoringCase(value.name, outShare)) {
                if (!value.data.isNull()) {
                    outShare = value.data;
                }
                break;
            }
        }
    }
    return true;
}

bool DFEM_NeedsNoTranslation(const RWWString& uncPath) { return !uncPath.isNull() && NamesNoVirtualServer(uncPath); }

bool DFEM_TranslateVirtualServerPath(const RWWString& uncPath, RWWString& outPath)
{
    if (uncPath.isNull() || NamesNoVirtualServer(uncPath)) {
        return false;
    }
    PFIL_FileLocation location = FromUnc(uncPath);
    RWWString server, share;
    location.GetFileServerName(server);
    location.GetShareName(share);
    PFIL_VirtualServerInfo entry;
    if (PFIL_GetVirtualServer(server, entry)) {
        if (!entry.directConnect) {
            outPath = uncPath;
            return true;
        }
        // The mapping works on a copy, so that the split below still starts from the location as
        // given when the server has no list.
        PFIL_FileLocation mapped(location);
        const std::optional<bool> listed = MappedVolume(server, share, mapped);
        if (listed) {
            if (*listed) {
                outPath = UncPath(mapped);
            }
            return *listed;
        }
    }
    // Reached by servers that are not virtual and by direct-connect ones without a list. The rest
    // of the path is kept: \\FE1\SRV.VOL1\a.txt becomes \\SRV\VOL1\a.txt.
    RWWString splitServer, splitShare;
    if (!DFEM_SplitVirtualServerName(share, splitServer, splitShare)) {
        return false;
    }
    location.SetFileServerName(splitServer);
    location.SetShareName(splitShare);
    outPath = UncPath(location);
    return true;
}

bool DFEM_TranslateLocation(const PFIL::idlFileLocation& location, PFIL::idlFileLocation& out, unsigned char flag)
{
    const PFIL_FileLocation given(location);
    RWWString server, share;
    given.GetFileServerName(server);
    given.GetShareName(share);
    PFIL_VirtualServerInfo entry;
    // With a flag other than 0, a direct-connect server that has a list is answered from it alone,
    // found or not, and no front-end host is sought. Flag 0 goes past this to the host search.
    if (flag != 0 && PFIL_GetVirtualServer(server, entry) && entry.directConnect) {
        PFIL_FileLocation mapped(location);
        const std::optional<bool> listed = MappedVolume(server, share, mapped);
        if (listed) {
            if (*listed) {
                out = mapped;
            }
            return *listed;
        }
    }
    RWWString outServer, outShare;
    // The constant 1 takes the first suitable host, so the flag given to this function decides
    // about the mapping above and not about the choice of host.
    if (!DFEM_TranslateServerShare(server, share, outServer, outShare, L"", 1)) {
        return false;
    }
    PFIL_FileLocation result(location);
    result.SetFileServerName(outServer);
    result.SetShareName(outShare);
    out = result;
    return true;
}

bool DFEM_TranslatePath(const RWWString& uncPath, RWWString& outPath, unsigned char flag)
{
    if (uncPath.isNull()) {
        return false;
    }
    if (NamesNoVirtualServer(uncPath)) {
        outPath = uncPath;
        return true;
    }
    PFIL_FileLocation location = FromUnc(uncPath);
    RWWString server;
    location.GetFileServerName(server);
    if (!PFIL_IsVirtualServer(server)) {
        RWWString mappedPath;
        // Example with FE2 as the first suitable host: \\FE1\SRV.VOL1\a.txt is brought back to
        // \\SRV\VOL1\a.txt here, and the translation below makes it \\FE2\SRV.VOL1\a.txt. A path
        // that cannot be brought back is answered unchanged, with true.
        if (!DFEM_TranslateVirtualServerPath(uncPath, mappedPath)) {
            outPath = uncPath;
            return true;
        }
        location = FromUnc(mappedPath);
    }
    PFIL::idlFileLocation translated;
    if (!DFEM_TranslateLocation(location, translated, flag)) {
        return false;
    }
    outPath = UncPath(translated);
    return true;
}
