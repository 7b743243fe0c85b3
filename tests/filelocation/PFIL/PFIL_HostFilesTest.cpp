// The host files: their grammar, the matching of server queries, and the
// servers and share pairs of the other-hosts file.
#include <sstream>

#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_Messages.h"
#include "PFIL_TestFixture.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_FolderAlias.h"
#include "private/iPFIL_LocalFileResolver.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_OtherHostsFile.h"
#include "private/iPFIL_Resolver.h"
#include "private/iPFIL_SFMHostsFile.h"

using pfiltest::Fixture;

namespace {

const std::wstring kSfmHosts =
    L"; hosts of the Macintosh file service\n"
    L"[/etc/sfmhosts]\n"
    L"Zone A:Mac1=NTSRV\n"
    L"zone a:MAC1=ntsrv\n"
    L":Mac2=X\n"
    L"Zone A:=X\n"
    L"Mac3=X\n"
    L"Zone:Mac4=\n"
    L"=X\n"
    L"Zone:Mac5=\"\"\n"
    L"\"Zone B:Mac:6\"=\"NT 6\"\n"
    L"Zone C:Mac7\\u003DNT7:x\n"
    L"Zone D:Caf\\u00e9=NT8\n"
    L"[other]\n"
    L"Zone:Other=NT9\n";

std::string Dump(const iPFIL_SFMHostsFile& file)
{
    // The dump is wide text; turning it into UTF-8 lets the tests compare it with plain byte
    // strings, such as C3 A9 for the accented letter.
    std::wostringstream out;
    file.Dump(out);
    return PlatformWideToUtf8(out.str());
}

std::string Utf16(const std::wstring& text)
{
    // The bytes FF FE are the little-endian byte order mark, so each unit follows with its low
    // byte first: the letter Z (005A) becomes 5A 00.
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : PlatformWideToUtf16(text)) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

}  // namespace

TEST_F(Fixture, SfmHostsEntriesEscapesQuotesAndInvalidLines)
{
    // The order is that of the server names (NT 6, NT7:x, NT8, NTSRV), not that of the file, where
    // NTSRV comes first. The merged entry keeps its first spelling, Zone A and Mac1.
    const std::string expected =
        "zone=Zone B, mac=Mac:6, nt=NT 6\n"
        "zone=Zone C, mac=Mac7, nt=NT7:x\n"
        "zone=Zone D, mac=Caf\xC3\xA9, nt=NT8\n"
        "zone=Zone A, mac=Mac1, nt=NTSRV\n";
    // Both rounds load the same text, so a difference in the dump can only come from how the
    // file's encoding is recognised and decoded.
    for (bool utf16 : {false, true}) {
        if (utf16) {
            WriteHostFileBytes("sfmhosts", Utf16(kSfmHosts));
        } else {
            WriteHostFile("sfmhosts", kSfmHosts);
        }
        iPFIL_SFMHostsFile file;
        file.Load();
        EXPECT_EQ(Dump(file), expected) << (utf16 ? "UTF-16" : "UTF-8");
        file.Clear();
        EXPECT_TRUE(file.GetEntries().empty());
    }
    // Only the tail of the path is checked, because what precedes it depends on where the host
    // files are kept.
    EXPECT_NE(iPFIL_SFMHostsFile::GetPath().std().find(L"\\etc\\sfmhosts"), std::wstring::npos);
}

TEST_F(Fixture, EntriesMatchTheirNameAndZoneOrAnyZone)
{
    // The members come in the order NT name, Macintosh name, zone, which is not the order of a
    // line in the file.
    iPFIL_HostEntry entry{L"NTSRV", L"Mac1", L"Zone A"};
    struct Case {
        const wchar_t* name;
        const wchar_t* zone;
        bool matches;
    } cases[] = {
        {L"Mac1", L"Zone A", true}, {L"mac1", L"zone a", true}, {L"Mac1", L"*", true},
        {L"Mac1", L"", true},       {L"Mac1", L"Zone B", false}, {L"Mac2", L"Zone A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entry.Matches(iPFIL_ServerQuery::MacQuestion(c.name, c.zone)), c.matches) << c.name << c.zone;
    }
    // An entry's own "*" is a zone like any other; an NT query has no zone.
    iPFIL_HostEntry star{L"NT", L"Mac1", L"*"};
    EXPECT_FALSE(star.Matches(iPFIL_ServerQuery::MacQuestion(L"Mac1", L"Zone A")));
    // Even for an NT query the name is compared with the entry's Macintosh name: Mac1 matches here
    // although the NT name is NTSRV. The differing Zone B is ignored.
    EXPECT_TRUE(entry.Matches(iPFIL_ServerQuery{iPFIL_ServerQuery::kNT, L"Mac1", L"Zone B"}));
}

TEST_F(Fixture, ASectionLongerThanOneBufferIsReadWhole)
{
    std::wstring text = L"[/etc/sfmhosts]\r\n";
    for (int i = 0; i < 400; ++i) {
        // A line has 21 characters plus three times the digits of i, so the 400 lines and the
        // header come to 11687 characters, above the 9216 asserted below. The number in each line
        // keeps the entries distinct, so merging duplicates cannot lower the count.
        text += L"Zone " + std::to_wstring(i) + L":Macintosh " + std::to_wstring(i) + L"=NT" + std::to_wstring(i) +
                L"\r\n";
    }
    ASSERT_GT(text.size(), 3 * 3072u);
    WriteHostFile("sfmhosts", text);
    iPFIL_SFMHostsFile file;
    file.Load();
    EXPECT_EQ(file.GetEntries().size(), 400u);
}

TEST_F(Fixture, OtherHostsShareSections)
{
    // A share pair belongs to the NtHost line before it. Early has none yet, Lost follows an
    // unknown host, and AfterNone follows an empty NtHost that ends the UNIX1 group, so these
    // three are dropped, as are pairs lacking a name or a value. The [shares] section stands
    // before the hosts it refers to, so the hosts must be known before the shares are assigned.
    WriteHostFile("otherhosts",
                  L"[shares]\n"
                  L"Early=Ignored\n"
                  L"NtHost=NOSUCH\n"
                  L"Lost=Ignored\n"
                  L"NtHost=unix1\n"
                  L"Jobs=JOBS_NT\n"
                  L"\"Art Work\"=\"ART\"\n"
                  L"Empty=\n"
                  L"=NoKey\n"
                  L"NtHost=\"\"\n"
                  L"AfterNone=Ignored\n"
                  L"ntHOST=UNIX2\n"
                  L"Films=FILMS\n"
                  L"[/etc/otherhosts]\n"
                  L"Zone 1:Unix One=UNIX1\n"
                  L"Zone 2:Unix Two=UNIX2\n"
                  L"Bad entry\n");
    iPFIL_OtherHostsFile file;
    file.Load();
    std::wostringstream out;
    file.Dump(out);
    EXPECT_EQ(PlatformWideToUtf8(out.str()),
              "host zone=Zone 1, host mac=Unix One, host nt=UNIX1\n"
              "macshare=Art Work, ntshare=ART\n"
              "macshare=Jobs, ntshare=JOBS_NT\n"
              "host zone=Zone 2, host mac=Unix Two, host nt=UNIX2\n"
              "macshare=Films, ntshare=FILMS\n");
    // The lookup ignores case, and an empty name finds nothing instead of some first entry.
    ASSERT_NE(file.FindHostByNTName(L"unix2"), nullptr);
    EXPECT_EQ(file.FindHostByNTName(L"unix2")->macName.std(), L"Unix Two");
    EXPECT_EQ(file.FindHostByNTName(L""), nullptr);

    // Without host entries the shares are not read.
    WriteHostFile("otherhosts", L"[/etc/otherhosts]\n[shares]\nNtHost=UNIX1\nJobs=JOBS\n");
    iPFIL_OtherHostsFile empty;
    empty.Load();
    EXPECT_TRUE(empty.GetHosts().empty());
}

TEST_F(Fixture, AServerInTwoZonesIsFoundWithItsZoneOnly)
{
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nNorth:Twin=NTNORTH\nSouth:Twin=NTSOUTH\nAny:Single=NTSINGLE\n");
    struct Case {
        const wchar_t* name;
        const wchar_t* zone;
        bool found;
        const wchar_t* nt;
    } cases[] = {
        {L"Twin", L"South", true, L"NTSOUTH"},
        {L"twin", L"NORTH", true, L"NTNORTH"},
        {L"Twin", L"*", false, L""},
        {L"Twin", L"", false, L""},
        {L"Single", L"*", true, L"NTSINGLE"},
        {L"Twin", L"West", false, L""},
    };
    for (const Case& c : cases) {
        iPFIL_ServerQuery answer;
        // An ambiguous question is answered with false here, not with an exception: Twin in zone
        // "*" or in an empty zone fits both NTNORTH and NTSOUTH, while Single has one entry and is
        // found.
        EXPECT_EQ(iPFIL_Resolver::ResolveMacServer(answer, iPFIL_ServerQuery::MacQuestion(c.name, c.zone)), c.found)
            << c.name << " " << c.zone;
        EXPECT_EQ(answer.name.std(), c.nt);
        // The kind is checked for misses too; there the answer is an NT query with an empty name.
        EXPECT_EQ(answer.kind, iPFIL_ServerQuery::kNT);
    }
    // The host file alone reports the second entry.
    iPFIL_ServerQuery answer;
    try {
        iPFIL_LocalFileResolver::FindMacServerInSFMHosts(answer, iPFIL_ServerQuery::MacQuestion(L"Twin", L"*"));
        FAIL() << "two entries were taken for one";
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), PFIL_MSG_DUPLICATE_HOSTS);
        EXPECT_EQ(std::wstring(e.GetText()), L"More than one entry has been found for server Twin");
    }
}

TEST_F(Fixture, OtherHostSharePairsGetSyntheticFoldersWhileTheyLast)
{
    std::wstring text = L"[/etc/otherhosts]\nZone:Many=MANYHOSTS\n[shares]\nNtHost=MANYHOSTS\n";
    for (int i = 0; i < 700; ++i) {
        wchar_t name[16];
        // Padding to three digits makes alphabetical and numerical order agree, so index 5 of a
        // share list is pair 005 whichever order the list keeps.
        std::swprintf(name, 16, L"%03d", i);
        text += std::wstring(L"Mac") + name + L"=Nt" + name + L"\n";
    }
    WriteHostFile("otherhosts", text);
    std::unique_ptr<iPFIL_FileServer> server;
    ASSERT_TRUE(iPFIL_LocalFileResolver::FindOtherHostByNTName(L"manyhosts", server));
    iPFIL_ShareSnapshot nt;
    iPFIL_ShareSnapshot mac;
    server->GetShares(iPFIL_NTShareKind, nt);
    server->GetShares(iPFIL_MacShareKind, mac);
    // These must be ASSERTs, since the cases below index up to 699 and a shorter list would be
    // read past its end.
    ASSERT_EQ(nt->size(), 700u);
    ASSERT_EQ(mac->size(), 700u);
    // Folders are numbered with two letters, index / 26 and index % 26: 25 gives AZ, 26 gives BA
    // and 675 gives ZZ. After these 676 the pairs still exist, but their folder is empty.
    struct Case {
        size_t index;
        const wchar_t* folder;
    } cases[] = {{0, L"Z:\\AA"}, {1, L"Z:\\AB"}, {25, L"Z:\\AZ"}, {26, L"Z:\\BA"}, {675, L"Z:\\ZZ"}, {676, L""},
                 {699, L""}};
    for (const Case& c : cases) {
        EXPECT_EQ((*nt)[c.index]->GetLocalPathOfShare().std(), c.folder) << c.index;
        EXPECT_EQ((*mac)[c.index]->GetLocalPathOfShare().std(), c.folder) << c.index;
        // The Macintosh share must lead to the NT share of its own pair, also when both folders
        // are empty and could not link them.
        EXPECT_EQ((*mac)[c.index]->GetStandardShare(), (*nt)[c.index]) << c.index;
    }
    EXPECT_EQ((*mac)[5]->GetName().std(), L"Mac005");
    EXPECT_EQ((*nt)[5]->GetName().std(), L"Nt005");
    RWWString name;
    EXPECT_TRUE(server->GetName(name, iPFIL_MacShareKind));
    EXPECT_EQ(name.std(), L"Many");
}
