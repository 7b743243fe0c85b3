#include "private/iPFIL_SFMHostsFile.h"

#include <iostream>
#include <mutex>

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "LCMN/LCMN_AtomicPointer.h"
#include "LFIL/LFIL_FileUtils.h"
#include "STRG/STRG_functions.h"
#include "diag/DIAG_Assert.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_ProfileSection.h"
#include "private/iPFIL_Report.h"

namespace {

const wchar_t kFile[] = L"iPFIL_SFMHostsFile";

// The two paths, each installed once by whichever thread comes first.
struct HostFilePaths {
    LCMN_AtomicPointer<RWWString> sfmhosts;
    LCMN_AtomicPointer<RWWString> otherhosts;
};

HostFilePaths& Paths()
{
    static HostFilePaths paths;
    return paths;
}

}  // namespace

bool iPFIL_HostEntry::Matches(const iPFIL_ServerQuery& query) const
{
    return iPFIL_EqualIgnoringCase(macName, query.name) && iPFIL_ZoneMatches(query.MatchZone(), zone);
}

bool iPFIL_HostEntryLess::operator()(const iPFIL_HostEntry& a, const iPFIL_HostEntry& b) const
{
    if (int c = iPFIL_CompareIgnoringCase(a.ntName, b.ntName)) {
        return c < 0;
    }
    if (int c = iPFIL_CompareIgnoringCase(a.macName, b.macName)) {
        return c < 0;
    }
    return iPFIL_CompareIgnoringCase(a.zone, b.zone) < 0;
}

bool iPFIL_ParseHostEntry(const RWWString& rawKey, const RWWString& rawValue, iPFIL_HostEntry& entry)
{
    if (rawKey.isNull() || rawValue.isNull()) {
        return false;
    }
    RWWString key = STRG_StripQuotes(rawKey);
    size_t colon = key.first(L':');
    if (key.isNull() || colon == RW_NPOS || colon == 0 || colon + 1 >= key.length()) {
        return false;
    }
    RWWString value = STRG_StripQuotes(rawValue);
    if (value.isNull()) {
        return false;
    }
    entry.ntName = value;
    entry.macName = key(colon + 1, key.length() - colon - 1);
    entry.zone = key(0, colon);
    return true;
}

RWWString iPFIL_HostFilePath(const wchar_t* name)
{
    bool sfmhosts = std::wstring(name) == L"sfmhosts";
    LCMN_AtomicPointer<RWWString>& slot = sfmhosts ? Paths().sfmhosts : Paths().otherhosts;
    if (slot.Get() == nullptr) {
        auto* path = new RWWString(LFIL_CombinePath(CNFG_GetHomeDirectory(), (L"\\etc\\" + std::wstring(name)).c_str(), L'\\'));
        if (!slot.CompareAndSet(path)) {
            delete path;
        }
    }
    if (slot.Get() == nullptr) {
        DIAG_OnPostconditionFailure(sfmhosts ? L"sm_sfmhostsPath.GetBody() != 0" : L"sm_otherhostsPath.GetBody() != 0",
                                    nullptr, kFile, __LINE__);
        return RWWString();
    }
    iPFIL_Debug(kFile, __LINE__, RWWString(name) + L" file path: " + *slot.Get());
    return *slot.Get();
}

RWWString iPFIL_SFMHostsFile::GetPath() { return iPFIL_HostFilePath(L"sfmhosts"); }

void iPFIL_SFMHostsFile::Load()
{
    RWWString path = GetPath();
    iPFIL_ProfileSection section(path, L"/etc/sfmhosts");
    while (section.Next()) {
        iPFIL_HostEntry entry;
        if (iPFIL_ParseHostEntry(section.GetKey(), section.GetValue(), entry)) {
            m_entries.insert(entry);
        }
    }
    iPFIL_DumpWhenVerbose(*this, path);
}

bool iPFIL_DumpWanted() { return iPFIL_VerboseEnabled(); }

void iPFIL_DumpHeading(const RWWString& path) { std::wcout << L"dumping file " << path.std() << std::endl; }

void iPFIL_SFMHostsFile::Dump(std::wostream& out) const
{
    for (const iPFIL_HostEntry& entry : m_entries) {
        out << L"zone=" << (entry.zone.isNull() ? std::wstring(L"<null>") : entry.zone.std()) << L", mac="
            << entry.macName.std() << L", nt=" << entry.ntName.std() << std::endl;
    }
}
