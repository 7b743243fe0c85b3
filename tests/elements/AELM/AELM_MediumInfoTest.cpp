// The task parameters of verify and logical-copy tickets: the medium they
// name, the archives the catalogue holds on it in medium order, the copy's
// workspace, options and pools, and the archives a range of blocks touches.
#include <gtest/gtest.h>

#include <filesystem>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_MediumInfo.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRecord.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "win32/Win32CodePage.h"

using dbartest::Id;

namespace {

// Turns job tickets into verify and copy infos and checks what they report about the medium, its
// archives and the copy's options. The fixture registers a medium with archives in a catalogue; a
// test then writes settings into a ticket, hands the ticket to an info and calls ReadFromJobTicket
// before it asks for results. Refused tickets show up as a return code and a log line. The block
// arithmetic of single archive entries is checked without a catalogue, on rows built in memory,
// and the range search builds on the same arithmetic.
const COMN_Guid kMedium = Id(0x70);
// The one code these tests expect for every refused ticket, whether the medium id, the workspace
// or the pools are at fault; the log text tells the causes apart.
constexpr uint32_t kInvalidMedia = 4300;

void SetMediumId(XTRM_JobTicket& ticket, const std::wstring& text)
{
    ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(text));
}

void SetTargetPools(XTRM_JobTicket& ticket, size_t count)
{
    std::vector<RWWString> pools;
    // A count of 0 still writes the setting, as an empty list, which is how the "no pools" case is
    // made.
    for (size_t i = 0; i < count; ++i) pools.emplace_back(L"Pool " + std::to_wstring(i));
    ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row, pools);
}

// A copy ticket that is complete but for what a test takes away.
void FillCopyTicket(XTRM_JobTicket& ticket, const std::string& workspace)
{
    SetMediumId(ticket, kMedium.ToUuidWString());
    // The setting counts units of 1024³ bytes: 3 × 1073741824 = 3221225472, the value GetMaxSpace
    // must return.
    ticket.GetEntry<XTRM_ExtensionInt>("KVR_MaxCopyDiskWorkspace").SetValue(3);
    // The folder has to exist when the ticket is read, since a path to a missing one is refused.
    ticket.GetEntry<XTRM_ExtensionPath>("KVR_DiskWorkspaceLocation").SetValue(RWWString(PlatformUtf8ToWide(workspace)));
    SetTargetPools(ticket, 2);
    auto& sources = ticket.GetEntry<XTRM_ExtensionStringArray>("KVR_RetrieveMediaPoolList");
    sources.AppendValue(L"Near");
    sources.AppendValue(L"Far");
}

// Fills only the two columns that the entry's block arithmetic is tested on; the rest of the
// record keeps its defaults.
DBAR_ArchiveRecord Row(const std::wstring& location, uint64_t size)
{
    DBAR_ArchiveRecord row;
    row.startLocation = location;
    row.archiveSize = size;
    return row;
}

class MediumInfo : public dbartest::ArchiveCatalogueTest {
protected:
    // Archives on the medium, registered in an order that is not theirs on
    // the medium.
    void RegisterArchives(const std::vector<std::pair<std::wstring, uint64_t>>& archives)
    {
        // Registered even when the list of archives is empty, so that a ticket can name a known
        // medium that holds nothing.
        RegisterMedium(kMedium, 1ull << 40);
        DBAR_LogicalArchive record;
        record.SetId(Id(0x50));
        record.SetCreateTime(dbartest::LocalTime(2024, 2, 1, 9, 0));
        unsigned char n = 1;
        for (const auto& [location, size] : archives) {
            // The counter gives each physical archive an id of its own under the one logical
            // archive: Id(0x60, 1), Id(0x60, 2) and so on.
            DBAR_PhysicalArchive& physical = AddPhysicalArchive(record, Id(0x60, n++), kMedium);
            physical.SetStartLocation(location);
            physical.SetTotalBytes(size);
        }
        // Comes after the loop because the record is stored with the physical archives it holds at
        // this moment.
        DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(0x40)), L"Job", record);
    }
};

}  // namespace

TEST_P(MediumInfo, TheMediumIdInEachFormAndTheArchivesInMediumOrder)
{
    // Block 100 is registered second and block 500 first, so a result in registration order would
    // fail the checks on the first archive.
    RegisterArchives({{L"003 500", 3000}, {L"003 100", 1000}, {L"003 300", 2000}});
    // Three spellings of the same id. The last is written out by hand and must change together
    // with kMedium.
    const std::wstring forms[] = {kMedium.ToUuidWString(), kMedium.ToAscii85WString(), L"70707070707070707070707070707070"};
    for (const std::wstring& form : forms) {
        XTRM_JobTicket ticket;
        SetMediumId(ticket, form);
        AELM_VerifyInfo info(&ticket);
        ASSERT_EQ(info.ReadFromJobTicket(), 0u) << PlatformWideToUtf8(form);
        EXPECT_EQ(info.GetMediumId(), kMedium);
        ASSERT_EQ(info.GetArchiveCount(), 3u);
        EXPECT_EQ(info.GetFirstArchiveStartBlock(), 100u);
        EXPECT_EQ(info.GetFirstArchiveSize(), 1000u);
        // 3000 + 1000 + 2000, summed over all three archives, while the first size above is that
        // of the archive at block 100 alone.
        EXPECT_EQ(info.GetTotalArchiveBytes(), 6000u);
        EXPECT_EQ(info.GetLargestArchiveSize(), 3000u);
    }

    struct Case {
        const wchar_t* id;  // null: no key
        const char* logged;
    } bad[] = {{nullptr, "Got a job-ticket with no medium-ID."},
               {L"70707070-7070-7070-7070-70707070707\u00e9", "Got a job-ticket with no medium-ID."},
               {L"not a medium", "Got a job-ticket with a bad medium-ID. Exception = Invalid length string"}};
    for (const Case& c : bad) {
        XTRM_JobTicket ticket;
        if (c.id != nullptr) SetMediumId(ticket, c.id);
        AELM_VerifyInfo info(&ticket);
        // IsValid accepts any readable text as an id, so "not a medium" passes here and fails only
        // when ReadFromJobTicket parses it. The id with a character beyond ASCII counts as no id
        // at all.
        EXPECT_EQ(info.IsValid(), c.id != nullptr && std::wstring(c.id) == L"not a medium");
        EXPECT_EQ(info.ReadFromJobTicket(), kInvalidMedia);
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.logged << "\n" << Log();
    }
}

TEST_P(MediumInfo, CopyTicketsNeedWorkspaceAndUpToEightTargetPools)
{
    RegisterArchives({});
    const std::string workspace = scratch.file("work");
    std::filesystem::create_directories(workspace);
    {
        XTRM_JobTicket ticket;
        FillCopyTicket(ticket, workspace);
        AELM_CopyInfo info(&ticket);
        ASSERT_EQ(info.ReadFromJobTicket(), 0u) << Log();
        EXPECT_EQ(info.GetMaxSpace(), 3221225472);
        EXPECT_TRUE(info.GetVerify()) << "not set: the default";
        EXPECT_TRUE(info.GetSkipOnError());
        EXPECT_EQ(info.GetArchivePools(), (std::vector<std::wstring>{L"Pool 0", L"Pool 1"}));
        EXPECT_EQ(info.GetRetrievePools(), (std::vector<std::wstring>{L"Near", L"Far"}));
        // Two pools are set, at index 0 and 1; an index past the end gives an empty name, not a
        // failure.
        EXPECT_EQ(info.GetRetrievePoolName(2), L"");
        EXPECT_EQ(info.GetArchiveCount(), 0u);
        // With no archive on the medium there is no first one, and the start block falls back to
        // 0.
        EXPECT_EQ(info.GetFirstArchiveStartBlock(), 0u);
        EXPECT_NE(Log().find("Verify option not set. Will use default."), std::string::npos);
        EXPECT_NE(Log().find("LogicalTapeCopy task parameters are MaxSpace = 3221225472 TempLocation = "),
                  std::string::npos);
    }
    struct Case {
        const char* what;
        // Changes one setting of an otherwise complete ticket, so a refusal can only come from
        // that setting.
        void (*change)(XTRM_JobTicket&);
        bool valid;
        const char* logged;
    } cases[] = {
        {"8 pools", [](XTRM_JobTicket& t) { SetTargetPools(t, 8); }, true, ""},
        {"9 pools", [](XTRM_JobTicket& t) { SetTargetPools(t, 9); }, false, "Too many target pools."},
        {"no pools", [](XTRM_JobTicket& t) { SetTargetPools(t, 0); }, false, "Target pools not set."},
        {"limit -1", [](XTRM_JobTicket& t) { t.GetEntry<XTRM_ExtensionInt>("KVR_MaxCopyDiskWorkspace").SetValue(-1); },
         false, "No temp disk space limit set."},
        {"no folder",
         [](XTRM_JobTicket& t) { t.GetEntry<XTRM_ExtensionPath>("KVR_DiskWorkspaceLocation").SetHasValue(false); },
         false, "No temp disk location set."},
        {"missing folder",
         [](XTRM_JobTicket& t) {
             // The setting has a value here but the folder is missing on disk, which is told apart
             // from the case above, where the value itself is absent.
             t.GetEntry<XTRM_ExtensionPath>("KVR_DiskWorkspaceLocation").SetValue(L"/nowhere/at/all");
         },
         false, "Temp disk location does not exist. Path = /nowhere/at/all"},
        {"verify off", [](XTRM_JobTicket& t) { t.GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive").SetValue(false); },
         true, ""},
    };
    for (const Case& c : cases) {
        XTRM_JobTicket ticket;
        FillCopyTicket(ticket, workspace);
        // Must follow FillCopyTicket, which would overwrite the change.
        c.change(ticket);
        AELM_CopyInfo info(&ticket);
        EXPECT_EQ(info.IsValid(), c.valid) << c.what;
        // For these tickets both answers agree, unlike a malformed medium id, which only the
        // reading detects.
        EXPECT_EQ(info.ReadFromJobTicket(), c.valid ? 0u : kInvalidMedia) << c.what;
        EXPECT_NE(Log().find(c.logged), std::string::npos) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MediumInfo, testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);

TEST(PhysicalArchiveEntry, BlocksOfTapeLocationsAndEntriesWithoutOne)
{
    // A block archive ends at start + size / block size: 100 + 65536 / 16384 = 104. An item
    // location brings its own extent, so the row's size of 0 does not matter: 10 × 32768 / 16384 =
    // 20 blocks, ending at 220. Block size 0 gives the start as the end. Locations without tape
    // blocks, or that cannot be rebuilt, report 0 for both.
    struct Case {
        const wchar_t* location;
        uint64_t size;
        uint32_t blockSize;
        uint64_t start, end;
        bool item;
    } cases[] = {
        {L"003 100", 65536, 16384, 100, 104, false},
        {L"003 100", 65536, 0, 100, 100, false},
        {L"007 200, 0, 10, 32768", 0, 16384, 200, 220, true},
        {L"007 200, 0, 10, 32768", 0, 0, 200, 200, true},
        {L"001 job\\3", 500, 16384, 0, 0, false},
        {L"999 broken", 500, 16384, 0, 0, false},
    };
    for (const Case& c : cases) {
        const AELM_PhysicalArchiveEntry entry(Row(c.location, c.size));
        const AELM_PhysicalArchiveEntry copy = entry;
        // The copy must give the same answers as the original, also where there is no location to
        // copy.
        for (const AELM_PhysicalArchiveEntry* e : {&entry, &copy}) {
            EXPECT_EQ(e->GetStartBlock(), c.start) << PlatformWideToUtf8(c.location);
            EXPECT_EQ(e->GetEndBlock(c.blockSize), c.end) << PlatformWideToUtf8(c.location);
            EXPECT_EQ(e->HasItemLocation(), c.item);
        }
        if (entry.GetStartLocation().Get() != nullptr) {
            // Comparing pointers shows that copying an entry clones its location, so neither entry
            // depends on the other's lifetime.
            EXPECT_NE(copy.GetStartLocation().Get(), entry.GetStartLocation().Get()) << "a location of its own";
        } else {
            EXPECT_EQ(copy.GetStartLocation().Get(), nullptr);
        }
    }
    const AELM_PhysicalArchiveEntry broken(Row(L"999 broken", 1)), located(Row(L"003 5", 1));
    // An entry without a location sorts after those with one, and is not less than itself, as a
    // sort's ordering requires.
    EXPECT_TRUE(located < broken);
    EXPECT_FALSE(broken < located);
    EXPECT_FALSE(broken < broken);
}

namespace {

// A verify ticket over archives [100, 104), [200, 210) and an item at 300
// of 4 × 32768 bytes, with one whose location cannot be rebuilt.
class BlockRanges : public MediumInfo {};

// Names each entry by its start block. The entry with the broken location would appear as 0, so it
// cannot slip into a result unnoticed.
std::vector<uint64_t> Starts(const std::list<AELM_PhysicalArchiveEntry>& entries)
{
    std::vector<uint64_t> starts;
    for (const AELM_PhysicalArchiveEntry& entry : entries) starts.push_back(entry.GetStartBlock());
    return starts;
}

}  // namespace

TEST_P(BlockRanges, TheArchivesARangeOfBlocksTouches)
{
    // Registered out of order again. With 16384-byte blocks the item ends at 300 + 131072 / 16384
    // = 308 and the archive at 200 ends at 200 + 163840 / 16384 = 210.
    RegisterArchives({{L"007 300, 0, 4, 32768", 131072},
                      {L"999 broken", 1},
                      {L"003 200", 163840},
                      {L"003 100", 65536}});
    XTRM_JobTicket ticket;
    SetMediumId(ticket, kMedium.ToUuidWString());
    AELM_VerifyInfo info(&ticket);
    ASSERT_EQ(info.ReadFromJobTicket(), 0u);
    // The archive whose location cannot be rebuilt is still counted; it is only left out of the
    // block ranges.
    ASSERT_EQ(info.GetArchiveCount(), 4u);
    EXPECT_EQ(std::prev(info.ArchivesEnd())->GetStartLocation().Get(), nullptr) << "sorted last";

    struct Case {
        uint64_t from, to;
        uint32_t blockSize;
        std::vector<uint64_t> starts;
    } cases[] = {
        {102, 250, 16384, {100, 200}},       // starts inside one, ends in a later one
        {102, 400, 16384, {100, 200, 300}},  // and every one in between
        {50, 60, 16384, {}},                 // before the first
        {50, 150, 16384, {100}},             // from before the first into it
        {305, 400, 16384, {300}},            // inside the item (ends at 308)
        {309, 400, 16384, {}},               // past the end of the last
        {305, 400, 0, {}},                   // block size 0: the item ends where it starts
        {150, 150, 16384, {100}},            // a gap after a block archive still names it
    };
    for (const Case& c : cases) {
        // Starts with one default entry, so the cases that expect nothing also prove that the call
        // empties the list first.
        std::list<AELM_PhysicalArchiveEntry> out(1);
        // For 102 to 250 the search begins in [100, 104), which holds 102, and goes on to the
        // archive at 200, which starts before 250; the item at 300 lies beyond the range.
        info.GetArchivesInBlockRange(c.from, c.to, c.blockSize, out);
        EXPECT_EQ(Starts(out), c.starts) << c.from << ".." << c.to << " / " << c.blockSize;
    }
}

// Runs on SQLite alone, while the MediumInfo tests, which read the archives through the same call,
// run on both backends.
INSTANTIATE_TEST_SUITE_P(Backends, BlockRanges, testing::Values(DBIF_Backend::SQLite), dbartest::BackendName);
