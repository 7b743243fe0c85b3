// The server registry, shares and their rules, the Macintosh file
// service's questions and the searches of domains and the network.
#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_Messages.h"
#include "PFIL/PFIL_ShareFunctions.h"
#include "PFIL_TestFixture.h"
#include "private/iPFIL_DomainResolver.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_MacShare.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_NetworkResolver.h"
#include "private/iPFIL_Resolver.h"
#include "private/iPFIL_SFMFunctions.h"
#include "winsock/Winsock.h"

using pfiltest::Fixture;

namespace {

std::vector<std::wstring> ShareNames(const RWWString& server, bool includeHidden)
{
    std::vector<PFIL::idlShareName> names;
    PFIL_GetServerShareNames(server, names, includeHidden);
    std::vector<std::wstring> texts;
    for (const PFIL::idlShareName& name : names) {
        std::wstring text;
        // A share name arrives as a counted sequence, so its length sets the end of the loop and
        // no terminator is looked for.
        for (CORBA::ULong i = 0; i < name.length(); ++i) {
            text += static_cast<wchar_t>(name[i]);
        }
        texts.push_back(text);
    }
    return texts;
}

}  // namespace

TEST_F(Fixture, ServersAreKeptAndFoundByEitherNameInAnyCase)
{
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nZone R:Mac R=REGA\n");
    PlatformShareTableData data;
    // The table's server and the host file's entry must name the same machine, so that a question
    // by either name leads to one object.
    data.remoteShares[L"REGA"] = {{L"x", Folder("rega"), L""}};
    data.details[L"REGA"].macintosh = PlatformMacintoshService{L"Mac R", L"Zone R", {}};
    Install(data);

    iPFIL_FileServer* server = iPFIL_FileServer::Find(L"RegA", L"", iPFIL_NTShareKind);
    ASSERT_NE(server, nullptr);
    // Comparing pointers shows that a server is registered once: a second question in another case
    // gets the same object, not a new one with equal contents. The questions by Macintosh name
    // below must also end at it.
    EXPECT_EQ(iPFIL_FileServer::Find(L"rega", L"", iPFIL_NTShareKind), server);
    for (const wchar_t* zone : {L"", L"*", L"zone r"}) {
        EXPECT_EQ(iPFIL_FileServer::Find(L"mac r", zone, iPFIL_MacShareKind), server) << zone;
    }
    // A wrong zone gives a null pointer, just as an unknown or empty name does; Find does not
    // throw for these.
    EXPECT_EQ(iPFIL_FileServer::Find(L"Mac R", L"Zone S", iPFIL_MacShareKind), nullptr);
    EXPECT_EQ(iPFIL_FileServer::Find(L"NOSUCH", L"", iPFIL_NTShareKind), nullptr);
    EXPECT_EQ(iPFIL_FileServer::Find(L"", L"", iPFIL_NTShareKind), nullptr);
    RWWString name;
    EXPECT_TRUE(server->GetName(name, iPFIL_MacShareKind));
    EXPECT_EQ(name.std(), L"Mac R");
    server->GetZone(name, iPFIL_MacShareKind);
    EXPECT_EQ(name.std(), L"Zone R");
    // The string still holds Zone R from the call before, so the empty result shows that it is
    // overwritten: an NT server has no zone.
    server->GetZone(name, iPFIL_NTShareKind);
    EXPECT_EQ(name.std(), L"");
}

TEST_F(Fixture, ShareNamesOfAServerWithAndWithoutHiddenShares)
{
    PlatformShareTableData data;
    data.remoteShares[L"NAMES"] = {{L"A", Folder("a"), L""}, {L"B$", Folder("b"), L""}, {L"C", Folder("c"), L""}};
    Install(data);
    EXPECT_EQ(ShareNames(L"Names", false), (std::vector<std::wstring>{L"A", L"C"}));
    EXPECT_EQ(ShareNames(L"Names", true), (std::vector<std::wstring>{L"A", L"B$", L"C"}));
    // The check covers hidden shares and ignores case, so b$ finds B$ although the list without
    // hidden shares omits it.
    EXPECT_TRUE(PFIL_IsServerShare(L"names", L"b$"));
    EXPECT_FALSE(PFIL_IsServerShare(L"names", L"D"));
    try {
        // An unknown server is an error, not a plain false, so a caller can tell it from a missing
        // share. The code is the one for an unavailable NT server, but the text starts with
        // "Server".
        PFIL_IsServerShare(L"NOWHERE", L"A");
        FAIL() << "an unknown server has shares";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), PFIL_MSG_NT_SERVER_NOT_AVAILABLE);
        EXPECT_EQ(std::wstring(e.GetText()), L"Server \"NOWHERE\" not available");
    }
}

TEST_F(Fixture, SharesByLocalPathPreferVisibleOnes)
{
    PlatformShareTableData data;
    // J$ and J share one folder, with the hidden one listed first, so picking the first match
    // would give the wrong share.
    data.remoteShares[L"BYPATH"] = {{L"J$", Folder("j"), L""}, {L"J", Folder("j"), L""}, {L"Job", Folder("job"), L""}};
    data.details[L"BYPATH"].sharePaths = {{L"J$", L"D:\\Jobs"}, {L"J", L"D:\\Jobs"}, {L"JOB", L"D:\\Job"}};
    Install(data);
    iPFIL_FileServer* server = iPFIL_FileServer::Find(L"BYPATH", L"", iPFIL_NTShareKind);
    ASSERT_NE(server, nullptr);
    // A match must end at a whole folder name. D:\Jobs\x goes to J and not to Job, and D:\Jobsx
    // goes to neither.
    struct Case {
        const wchar_t* path;
        const wchar_t* share;
    } cases[] = {
        {L"D:\\Jobs", L"J"}, {L"d:\\jobs\\x", L"J"}, {L"D:\\Job\\x", L"Job"}, {L"D:\\Jobsx", L""}, {L"E:\\", L""},
    };
    for (const Case& c : cases) {
        auto share = server->FindShareByLocalPath(c.path, iPFIL_NTShareKind);
        // A miss returns an empty share pointer, which must be tested before its name is read; the
        // empty text then stands for no share.
        EXPECT_EQ(share ? share->GetName().std() : std::wstring(), c.share) << PlatformWideToUtf8(c.path);
    }
}

TEST_F(Fixture, StandardAndHiddenShareRules)
{
    iPFIL_FileServer server(L"RULES");
    // The two rules are independent. A name that starts with JobsOn, in any case, is standard, and
    // one that ends in a dollar sign is hidden, so JobsOnB$ is both and $B is neither.
    struct Case {
        const wchar_t* name;
        bool standard;
        bool hidden;
    } cases[] = {
        {L"JobsOnA", true, false}, {L"jobsonA", true, false}, {L"Jobs", false, false},
        {L"B$", false, true},      {L"$B", false, false},     {L"JobsOnB$", true, true},
    };
    for (const Case& c : cases) {
        iPFIL_NTShare share(&server, c.name, L"D:\\x");
        EXPECT_EQ(share.IsStandardShare(), c.standard) << PlatformWideToUtf8(c.name);
        EXPECT_EQ(share.IsHidden(), c.hidden) << PlatformWideToUtf8(c.name);
    }
    iPFIL_MacShare volume(&server, L"JobsOnVolume", L"D:\\x");
    // The same JobsOn prefix does not make a Macintosh volume a standard share; the rule holds for
    // NT shares.
    EXPECT_FALSE(volume.IsStandardShare());
    EXPECT_FALSE(volume.IsHidden());
    iPFIL_NTShare share(&server, L"JobsOnA", L"D:\\Jobs");
    RWWString full;
    share.GetFullPath(full);
    EXPECT_EQ(full.std(), L"\\\\RULES\\JobsOnA");
}

TEST(PFIL_Shares, ContainmentOfLocalPaths)
{
    // A folder counts as inside itself, case is ignored, and the outer path must end at a
    // separator: D:\JobsB is not in D:\Jobs. An outer path that already ends in a backslash, such
    // as D:\, works as well. A bare D: contains nothing, not even itself.
    struct Case {
        const wchar_t* inner;
        const wchar_t* outer;
        bool inside;
    } cases[] = {
        {L"D:\\Jobs\\X", L"D:\\Jobs", true}, {L"D:\\Jobs\\X", L"D:\\", true},      {L"D:\\Jobs\\X", L"D:\\Job", false},
        {L"d:\\jobs", L"D:\\Jobs", true},     {L"D:\\JobsB", L"D:\\Jobs", false},   {L"D:", L"D:", false},
        {L"D:\\Jobs", L"D:\\Jobs\\X", false}, {L"\\srv\\a\\b", L"\\srv\\a", true}, {L"\\srv\\ab", L"\\srv\\a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(iPFIL_IsInside(c.inner, c.outer), c.inside)
            << PlatformWideToUtf8(c.inner) << " in " << PlatformWideToUtf8(c.outer);
    }
}

TEST_F(Fixture, TheMacintoshServiceOfAServer)
{
    PlatformShareTableData data;
    data.remoteShares[L"SFM"] = {{L"x", Folder("sfm"), L""}};
    data.details[L"SFM"].macintosh = PlatformMacintoshService{L"Mac SFM", L"Zone SFM", {}};
    // The numbered names let the last volume be checked at index 119, so a list cut short or out
    // of step would be noticed.
    for (int i = 0; i < 120; ++i) {
        data.details[L"SFM"].macintosh->volumes.push_back(
            {L"Volume with a long name " + std::to_wstring(i), L"D:\\Volumes\\" + std::to_wstring(i)});
    }
    data.remoteShares[L"PLAIN"] = {{L"x", Folder("plain"), L""}};
    Install(data);

    RWWString macName(L"unchanged");
    // The list starts with an old name to show that it is replaced and not appended to: 120 names
    // come back, not 121.
    iPFIL_NameList names(1, L"old");
    iPFIL_NameList paths;
    ASSERT_EQ(iPFIL_NetGetSFMServerInfo(macName, names, paths, L"sfm"), 0u);
    EXPECT_EQ(macName.std(), L"Mac SFM");
    // More than one page of volumes.
    ASSERT_EQ(names.size(), 120u);
    EXPECT_EQ(names[119].std(), L"Volume with a long name 119");
    // Names and paths are parallel lists, so one index must give a volume and its own folder.
    EXPECT_EQ(paths[119].std(), L"D:\\Volumes\\119");
    RWWString zone;
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(zone, L"SFM"), 0u);
    EXPECT_EQ(zone.std(), L"Zone SFM");

    EXPECT_EQ(iPFIL_NetGetSFMServerName(macName, L"PLAIN"), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    // A failed question leaves the name from the earlier call in place, so the return code has to
    // be checked before the string is used. The volume lists behave differently and come back
    // empty.
    EXPECT_EQ(macName.std(), L"Mac SFM");
    EXPECT_EQ(iPFIL_NetGetSFMVolumes(names, paths, L"PLAIN"), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    EXPECT_TRUE(names.empty());
    // For the zone the codes tell two cases apart: PLAIN exists but has no Macintosh service,
    // while NOWHERE cannot be reached at all.
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(zone, L"PLAIN"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(zone, L"NOWHERE"), static_cast<DWORD>(ERROR_BAD_NETPATH));
}

TEST_F(Fixture, ThisComputersZoneComesFromItsNodeElseFromItsRegistry)
{
    const wchar_t parameters[] = L"SYSTEM\\CurrentControlSet\\Services\\AppleTalk\\Parameters";
    // The registry holds a different zone from the start, so the first answers show that the
    // node's zone takes precedence.
    RegistryTestStore::SetText(parameters, L"DesiredZone", L"Registry Zone");
    PlatformShareTableData data;
    data.details[L""].macintosh = PlatformMacintoshService{L"Here", L"Node Zone", {}};
    Install(data);
    RWWString zone;
    // A null server name asks about this computer, whose details are stored under the empty name.
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(zone, nullptr), 0u);
    EXPECT_EQ(zone.std(), L"Node Zone");
    char narrow[33] = {};
    EXPECT_EQ(iPFIL_GetLocalAppleTalkZone(narrow, 33), 0);
    EXPECT_STREQ(narrow, "Node Zone");
    // The size of the buffer is refused, not the length of the zone: Node Zone needs only ten
    // bytes with its terminator, yet 32 are too few and 33 are enough.
    EXPECT_EQ(iPFIL_GetLocalAppleTalkZone(narrow, 32), -1);
    EXPECT_EQ(GetLastError(), 10055u);  // WSAENOBUFS

    // An empty table takes the node's zone away, which leaves the registry value set at the start.
    Install(PlatformShareTableData());
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(zone, nullptr), 0u);
    EXPECT_EQ(zone.std(), L"Registry Zone");
    wchar_t small[5] = {};
    // Registry Zone needs 14 characters with its terminator, so five are too few and the call
    // reports this instead of returning a shortened name.
    EXPECT_EQ(iPFIL_NetGetSFMServerZoneName(nullptr, small, 5), static_cast<DWORD>(ERROR_MORE_DATA));
}

// Two servers of the workgroup publish the same Macintosh name.
class DomainFixture : public Fixture {
protected:
    void SetUp() override
    {
        // An override replaces the base class version, so the fixture's own setup has to be called
        // here, and before its helpers are used.
        Fixture::SetUp();
        PlatformShareTableData data;
        for (const wchar_t* server : {L"DOMA1", L"DOMA2", L"DOMA3", L"DOMB"}) {
            data.remoteShares[server] = {{L"x", Folder(PlatformWideToUtf8(server)), L""}};
        }
        data.details[L"DOMA1"].macintosh = PlatformMacintoshService{L"Twin", L"North", {}};
        data.details[L"DOMA2"].macintosh = PlatformMacintoshService{L"Twin", L"South", {}};
        // The empty zone makes this the server whose zone cannot be read.
        data.details[L"DOMA3"].macintosh = PlatformMacintoshService{L"NoZone", L"", {}};
        data.details[L"DOMB"].macintosh =
            PlatformMacintoshService{L"Single", L"East", {{L"Shared Vol", L"D:\\Jobs\\Shared"}}};
        // This share covers D:\Jobs and so the folder of Shared Vol. Without it the volume would
        // have no share through which to express its path.
        data.remoteShares[L"DOMB"].push_back({L"Jobs", Folder("domb/jobs"), L""});
        data.details[L"DOMB"].sharePaths[L"JOBS"] = L"D:\\Jobs";
        data.domain = L"PREPRESS";
        Install(data);
    }
};

TEST_F(DomainFixture, MacintoshServersOfADomain)
{
    iPFIL_NameList servers;
    // A null domain means the domain of this computer, PREPRESS here. A domain it does not know
    // gives false instead of an empty list.
    ASSERT_TRUE(iPFIL_DomainResolver::GetSFMServers(servers, nullptr));
    EXPECT_EQ(servers, (iPFIL_NameList{L"DOMA1", L"DOMA2", L"DOMA3", L"DOMB"}));
    EXPECT_FALSE(iPFIL_DomainResolver::GetSFMServers(servers, L"ELSEWHERE"));

    struct Case {
        const wchar_t* name;
        const wchar_t* zone;
        bool found;
        const wchar_t* nt;
    } cases[] = {
        {L"Twin", L"South", true, L"DOMA2"}, {L"TWIN", L"north", true, L"DOMA1"}, {L"Twin", L"West", false, L""},
        {L"Single", L"*", true, L"DOMB"},    {L"Single", L"", true, L"DOMB"},     {L"Nobody", L"*", false, L""},
        // A server whose zone cannot be read counts as a match.
        {L"NoZone", L"Any Zone", true, L"DOMA3"},
    };
    // Twin is found only when the zone singles out one server, so South gives DOMA2 and north
    // gives DOMA1. On a miss the answer's name stays empty.
    for (const Case& c : cases) {
        iPFIL_ServerQuery answer;
        EXPECT_EQ(iPFIL_DomainResolver::ResolveMacServer(answer, iPFIL_ServerQuery::MacQuestion(c.name, c.zone), nullptr),
                  c.found)
            << PlatformWideToUtf8(c.name) << " " << PlatformWideToUtf8(c.zone);
        EXPECT_EQ(answer.name.std(), c.nt);
    }
    try {
        iPFIL_ServerQuery answer;
        // With "*" as the zone both DOMA1 and DOMA2 fit. The search throws instead of picking one,
        // with the same code and text as for duplicates in the host file.
        iPFIL_DomainResolver::ResolveMacServer(answer, iPFIL_ServerQuery::MacQuestion(L"Twin", L"*"), nullptr);
        FAIL() << "one of two servers was taken";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), PFIL_MSG_DUPLICATE_HOSTS);
        EXPECT_EQ(std::wstring(e.GetText()), L"More than one entry has been found for server Twin");
    }
    // Asking registers every server of the domain.
    EXPECT_NE(iPFIL_FileServer::Find(L"DOMA1", L"", iPFIL_NTShareKind), nullptr);

    RWWString unc;
    // The volume's folder D:\Jobs\Shared lies in the share Jobs on D:\Jobs, so the rest, Shared,
    // is added to \\DOMB\Jobs. Case in the volume name is ignored.
    EXPECT_TRUE(iPFIL_DomainResolver::ResolveMacVolume(unc, L"shared vol", nullptr));
    EXPECT_EQ(unc.std(), L"\\\\DOMB\\Jobs\\Shared");
    EXPECT_FALSE(iPFIL_DomainResolver::ResolveMacVolume(unc, L"Other", nullptr));
}

TEST_F(DomainFixture, TheNetworkOfThisComputersWorkgroup)
{
    EXPECT_EQ(iPFIL_NetworkResolver::GetNetworkName().std(), L"Microsoft Windows Network");
    iPFIL_NameList domains;
    ASSERT_TRUE(iPFIL_NetworkResolver::GetDomains(domains));
    EXPECT_EQ(domains, iPFIL_NameList{L"PREPRESS"});
    iPFIL_ServerQuery answer;
    // The network search asks without a domain and still arrives at DOMB, the result a search of
    // PREPRESS gives.
    EXPECT_TRUE(iPFIL_NetworkResolver::ResolveMacServer(answer, iPFIL_ServerQuery::MacQuestion(L"Single", L"East")));
    EXPECT_EQ(answer.name.std(), L"DOMB");
    RWWString unc;
    EXPECT_TRUE(iPFIL_NetworkResolver::ResolveMacVolume(unc, L"Shared Vol"));
    EXPECT_EQ(unc.std(), L"\\\\DOMB\\Jobs\\Shared");
}

TEST_F(Fixture, VolumesFromTheHostFilesAndTheirCache)
{
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nZone V:Mac V=WINV\n");
    // The share pair below NtHost is what makes Unix Vol known; its result is the NT share on
    // UNIXV itself, with no folder added.
    WriteHostFile("otherhosts", L"[/etc/otherhosts]\nZone U:Unix V=UNIXV\n[shares]\nNtHost=UNIXV\nUnix Vol=UNIXSHARE\n");
    PlatformShareTableData data;
    data.remoteShares[L"WINV"] = {{L"Jobs", Folder("winv/jobs"), L""}};
    data.details[L"WINV"].sharePaths[L"JOBS"] = L"D:\\Jobs";
    data.details[L"WINV"].macintosh = PlatformMacintoshService{L"Mac V", L"Zone V", {{L"VolV", L"D:\\Jobs\\VolV"}}};
    Install(data);

    struct Case {
        const wchar_t* volume;
        bool found;
        const wchar_t* root;
    } cases[] = {
        {L"VolV", true, L"\\\\WINV\\Jobs\\VolV"},
        {L"unix vol", true, L"\\\\UNIXV\\UNIXSHARE"},
        {L"Nothing", false, L""},
    };
    for (const Case& c : cases) {
        RWWString root;
        EXPECT_EQ(PFIL_ResolveMacVolume(root, c.volume), c.found) << PlatformWideToUtf8(c.volume);
        // A miss leaves the root empty, and a hit is built from the server's name and share, not
        // from its local D: path.
        EXPECT_EQ(root.std(), c.root);
    }
    // Without the files the names found before still answer, in their own spelling only.
    WriteHostFile("sfmhosts", L"");
    WriteHostFile("otherhosts", L"");
    RWWString root;
    EXPECT_TRUE(PFIL_ResolveMacVolume(root, L"VolV"));
    EXPECT_EQ(root.std(), L"\\\\WINV\\Jobs\\VolV");
    // The case of the name matters now, unlike above, where unix vol found Unix Vol through the
    // files.
    EXPECT_FALSE(PFIL_ResolveMacVolume(root, L"VOLV"));
    RWWString unc;
    EXPECT_TRUE(iPFIL_Resolver::GetUNCOfLocalPath(L"WINV", L"D:\\Jobs\\Vol\\", unc));
    // The trailing backslash of the local path is carried over to the UNC form.
    EXPECT_EQ(unc.std(), L"\\\\WINV\\Jobs\\Vol\\");
    // Jobs is the only share of WINV and covers D:\Jobs, so a path on E: has no UNC form and the
    // call returns false.
    EXPECT_FALSE(iPFIL_Resolver::GetUNCOfLocalPath(L"WINV", L"E:\\Else", unc));
}
