#include "private/iPFIL_OtherHostsFile.h"

#include <iostream>

#include "STRG/STRG_functions.h"
#include "private/iPFIL_Names.h"
#include "private/iPFIL_ProfileSection.h"
#include "private/iPFIL_Report.h"

bool iPFIL_SharePairLess::operator()(const iPFIL_SharePair& a, const iPFIL_SharePair& b) const
{
    if (int c = iPFIL_CompareIgnoringCase(a.macShare, b.macShare)) {
        return c < 0;
    }
    return iPFIL_CompareIgnoringCase(a.ntShare, b.ntShare) < 0;
}

RWWString iPFIL_OtherHostsFile::GetPath() { return iPFIL_HostFilePath(L"otherhosts"); }

void iPFIL_OtherHostsFile::Load()
{
    RWWString path = GetPath();
    bool anyEntry = false;
    iPFIL_ProfileSection hosts(path, L"/etc/otherhosts");
    while (hosts.Next()) {
        anyEntry = true;
        iPFIL_OtherHost host;
        if (iPFIL_ParseHostEntry(hosts.GetKey(), hosts.GetValue(), host)) {
            m_hosts.insert(host);
        }
    }
    if (anyEntry) {
        const iPFIL_OtherHost* selected = nullptr;
        iPFIL_ProfileSection shares(path, L"shares");
        while (shares.Next()) {
            if (shares.GetKey().isNull() || shares.GetValue().isNull()) {
                continue;
            }
            RWWString key = STRG_StripQuotes(shares.GetKey());
            RWWString value = STRG_StripQuotes(shares.GetValue());
            if (iPFIL_EqualIgnoringCase(key, L"NtHost")) {
                selected = FindHostByNTName(value);
            } else if (selected != nullptr && !value.isNull()) {
                selected->sharePairs.insert({value, key});
            }
        }
    }
    iPFIL_DumpWhenVerbose(*this, path);
}

void iPFIL_OtherHostsFile::Dump(std::wostream& out) const
{
    for (const iPFIL_OtherHost& host : m_hosts) {
        out << L"host zone=" << (host.zone.isNull() ? std::wstring(L"<null>") : host.zone.std()) << L", host mac="
            << host.macName.std() << L", host nt=" << host.ntName.std() << std::endl;
        for (const iPFIL_SharePair& pair : host.sharePairs) {
            out << L"macshare=" << pair.macShare.std() << L", ntshare=" << pair.ntShare.std() << std::endl;
        }
    }
}

const iPFIL_OtherHost* iPFIL_OtherHostsFile::FindHostByNTName(const RWWString& ntName) const
{
    if (ntName.isNull()) {
        return nullptr;
    }
    for (const iPFIL_OtherHost& host : m_hosts) {
        if (iPFIL_NTNameEquals(host.ntName, ntName)) {
            return &host;
        }
    }
    return nullptr;
}
