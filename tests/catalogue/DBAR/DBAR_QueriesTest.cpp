// Reading archives, their entries and the copies of a file back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <vector>

#include "ArchiveCatalogueTest.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_GetPhysicalArchiveInfo.h"
#include "DBAR/DBAR_LatestArchives.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_QueryArchive.h"
#include "DBAR/DBAR_QueryArchivedFilesInDirectory.h"
#include "DBAR/DBAR_QueryPhysicalArchiveInfoAndArchiveFile.h"
#include "DBAR/DBAR_QueryRegisteredFilesInPhysicalArchive.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_Schema.h"

using dbartest::Entry;
using dbartest::Id;
using dbartest::LocalTime;
using dbartest::Quote;
using dbartest::Text;

namespace {

// Three runs over three months, each with a copy of one registered file:
//   first  (January,  jacket A): the copy (January's time and CRC), an
//          unregistered entry of folder 50 and one without a folder
//   second (February, jacket B): the copy changed (February's time and CRC)
//   third  (March,    jacket A): the copy as in January, and an entry of
//          path 200 without a registered file
class DBAR_Queries : public dbartest::ArchiveCatalogueTest {
protected:
    const COMN_Guid medium = Id(0x70);
    const COMN_Guid file = Id(0x01);
    const CORB_ObjectId jacketA = CORB_ObjectId(Id(0x41));
    const CORB_ObjectId jacketB = CORB_ObjectId(Id(0x42));
    const COMN_Guid first = Id(0x61), second = Id(0x62), third = Id(0x63);
    const RWTime january = LocalTime(2024, 1, 5, 9, 0);
    const RWTime february = LocalTime(2024, 2, 5, 9, 0);
    const uint32_t januaryCrc = 0x1111u, februaryCrc = 0x2222u;

    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        RegisterMedium(medium, 0);
        SeedRegisteredFile(file, L"job\\a.pdf");
        DBAR_ArchiveFile folderEntry = Entry(COMN_Guid(), L"job\\folder\\b.txt", 30, 101);
        folderEntry.SetOwnerPathId(50);
        Record(first, jacketA, LocalTime(2024, 1, 10, 12, 0), {Copy(january, januaryCrc), folderEntry});
        Record(second, jacketB, LocalTime(2024, 2, 10, 12, 0), {Copy(february, februaryCrc)});
        DBAR_ArchiveFile other = Entry(COMN_Guid(), L"job\\other.txt", 40, 200);
        other.SetOwnerPathId(51);
        Record(third, jacketA, LocalTime(2024, 3, 10, 12, 0), {Copy(january, januaryCrc), other});
    }

    DBAR_ArchiveFile Copy(const RWTime& modified, uint32_t crc) const
    {
        DBAR_ArchiveFile copy = Entry(file, L"job\\a.pdf", 10, 100);
        copy.SetModifiedDateWhenArchive(modified);
        copy.SetCrcWhenArchived(crc);
        return copy;
    }

    void Record(const COMN_Guid& physical, const CORB_ObjectId& jacket, const RWTime& created,
                const std::vector<DBAR_ArchiveFile>& entries)
    {
        DBAR_LogicalArchive archive;
        archive.SetId(Id(physical.Bytes()[0] + 0x10));
        archive.SetCreateTime(created);
        DBAR_PhysicalArchive& added = AddPhysicalArchive(archive, physical, medium);
        for (const DBAR_ArchiveFile& entry : entries) {
            added.AddFile(entry);
        }
        DBAR_RegisterLogicalArchive(jacket, L"Job " + std::to_wstring(physical.Bytes()[0]), archive);
    }

    // An archive run made in the zone at the instant (seconds since 1970),
    // its entry on the medium, its ids the next serials; withoutZone:
    // recorded as an earlier build did, with no start free of zones. Its
    // physical archive.
    COMN_Guid RecordInZone(const CORB_ObjectId& jacket, const char* zone, time_t start, bool withoutZone,
                           const DBAR_ArchiveFile& entry, unsigned char& serial)
    {
        testsupport::ScopedZone made(zone);
        DBAR_LogicalArchive archive;
        archive.SetId(Id(++serial));
        archive.SetCreateTime(RWTime(static_cast<unsigned long>(start + RWTime::kUnixEpoch)));
        const COMN_Guid physical = Id(++serial);
        AddPhysicalArchive(archive, physical, medium).AddFile(entry);
        DBAR_RegisterLogicalArchive(jacket, L"Zones", archive);
        if (withoutZone) {
            db->Execute("UPDATE dbcs_logicalarchive SET logicalarchivecreateutcdtm = NULL WHERE logicalarchiveid = " +
                        Quote(Text(archive.GetId())));
        }
        return physical;
    }

    // The physical archives of the copies, in the order read.
    std::vector<COMN_Guid> Copies(DBAR_QueryPhysicalArchiveInfoAndArchiveFile& query)
    {
        std::vector<COMN_Guid> archives;
        DBAR_PhysicalArchiveInfo info;
        DBAR_ArchiveFile entry;
        while (query.GetNext(&info, &entry)) {
            archives.push_back(info.GetArchiveId());
        }
        return archives;
    }

    // Every value a copy's row gives, archive and entry.
    static std::wstring Described(const DBAR_PhysicalArchiveInfo& info, const DBAR_ArchiveFile& entry)
    {
        std::wostringstream text;
        text << PlatformUtf8ToWide(Text(info.GetArchiveId())) << L'|' << PlatformUtf8ToWide(Text(info.GetMediumId()))
             << L'|' << info.GetStartLocation().data() << L'|' << info.GetSize() << L'|'
             << PlatformUtf8ToWide(Text(entry.GetFileId())) << L'|' << entry.GetMediumLocation().data() << L'|'
             << entry.GetSize() << L'|' << entry.GetUncPath().data() << L'|' << entry.GetModifiedTime().seconds()
             << L'|' << entry.GetCrc() << L'|' << entry.GetPathKind() << L'|' << entry.GetPathId() << L'|'
             << entry.GetOwnerPathId();
        return text.str();
    }

    DBIF_Database database() const { return DBIF_DatabaseFactory::GetDatabase(); }
    CORB::idlObjectId Idl(const COMN_Guid& id) const { return CORB_ObjectId(id).AsIdl(); }
};

TEST_P(DBAR_Queries, LatestCopiesComeNewestFirstWithTheirFilters)
{
    struct Case {
        const char* name;
        COMN_Guid fileId;
        uint64_t pathId;
        CORB_ObjectId jacket;
        std::vector<COMN_Guid> expected;
    } cases[] = {
        {"every jacket", file, 0, CORB_ObjectId(), {third, second, first}},
        {"one jacket", file, 0, jacketA, {third, first}},
        {"null id: by path id", COMN_Guid(), 100, CORB_ObjectId(), {third, second, first}},
        {"null id: another path id", COMN_Guid(), 200, CORB_ObjectId(), {third}},
        {"an id no copy has", Id(0x09), 100, CORB_ObjectId(), {}},
    };
    for (const Case& c : cases) {
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(database(), Idl(c.fileId), c.pathId, c.jacket.AsIdl());
        EXPECT_EQ(Copies(query), c.expected) << c.name;
    }

    DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(database(), Idl(file), 0, CORB_ObjectId().AsIdl());
    DBAR_PhysicalArchiveInfo info;
    DBAR_ArchiveFile entry;
    entry.SetOwnerPathId(99);
    ASSERT_TRUE(query.GetNext(&info, &entry));
    EXPECT_EQ(info.GetArchiveId(), third);
    EXPECT_EQ(info.GetMediumId(), medium);
    EXPECT_EQ(info.GetStartLocation(), L"DISK\\\\FILER\\media\\" + PlatformUtf8ToWide(Text(third)));
    EXPECT_EQ(info.GetSize(), 1000u);
    EXPECT_EQ(entry.GetFileId(), file);
    EXPECT_EQ(entry.GetModifiedTime(), january);
    EXPECT_EQ(entry.GetCrc(), januaryCrc);
    EXPECT_EQ(entry.GetUncPath(), L"\\\\FILER\\jobs\\job\\a.pdf");
    EXPECT_EQ(entry.GetPathId(), 100u);
    EXPECT_EQ(entry.GetOwnerPathId(), 0u) << "a null owner path id reads as 0";
}

TEST_P(DBAR_Queries, EachPathOfAJacketComesOnceWithTheStartOfItsLatestArchive)
{
    // Registered or not, each path a jacket's archives hold comes once,
    // with the start of the latest of them; another jacket's archives, and
    // a jacket without any, add nothing. The start is the instant the
    // catalogue keeps without a zone; archives that have none (of an
    // earlier build) count from the earliest instant their local start can
    // stand for: read as UTC, less 14 hours.
    struct Case {
        const char* name;
        COMN_Guid jacket;
        std::map<std::wstring, std::tm> expected;  // the local starts
    } cases[] = {
        {"jacket A",
         Id(0x41),
         {{L"\\\\FILER\\jobs\\job\\a.pdf", cataloguetest::CalendarFields(2024, 3, 10, 12, 0)},
          {L"\\\\FILER\\jobs\\job\\folder\\b.txt", cataloguetest::CalendarFields(2024, 1, 10, 12, 0)},
          {L"\\\\FILER\\jobs\\job\\other.txt", cataloguetest::CalendarFields(2024, 3, 10, 12, 0)}}},
        {"jacket B", Id(0x42), {{L"\\\\FILER\\jobs\\job\\a.pdf", cataloguetest::CalendarFields(2024, 2, 10, 12, 0)}}},
        {"a jacket never archived", Id(0x43), {}},
    };
    for (const bool withoutZone : {false, true}) {
        if (withoutZone) db->Execute("UPDATE dbcs_logicalarchive SET logicalarchivecreateutcdtm = NULL");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withoutZone ? ", no start without a zone" : ""));
            std::map<std::wstring, RWTime> expected;
            for (auto [path, local] : c.expected) {
                expected.emplace(path, withoutZone ? RWTime(RWTime(&local, RWZone::utc()).seconds() - 14 * 3600)
                                                   : RWTime(&local, RWZone::local()));
            }
            std::map<std::wstring, RWTime> found;
            for (const DBAR_LatestArchive& latest : DBAR_QueryLatestArchives(c.jacket)) {
                EXPECT_TRUE(found.emplace(latest.uncPath.std(), latest.started).second) << latest.uncPath.std();
            }
            EXPECT_EQ(found, expected);
        }
    }
}

TEST_P(DBAR_Queries, ThePathsLatestStartIsTheLatestInstantWhateverZonesItsArchivesWereMadeIn)
{
    // Archives of one path made by computers in zones far apart, or in the
    // hour the clocks of one zone go through twice (read in that zone): the
    // latest instant counts, although its local date-time may be the
    // earlier text. An archive without a start free of zones (of an earlier
    // build) counts from the earliest instant its local start can stand
    // for, which is its own only in the zone furthest east.
    const time_t t = 1729990800;  // 2024-10-27 01:00:00 UTC: 02:00 in Berlin, the second time
    struct Run {
        const char* zone;
        time_t start;
        bool withoutZone = false;  // recorded as an earlier build did
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;
        const char* reader;  // the zone of the query
        time_t latest;
    } cases[] = {
        {"the later archive made further west", {{"Etc/GMT-14", t}, {"Etc/GMT+12", t + 3600}}, "UTC", t + 3600},
        {"the later archive made further east", {{"Etc/GMT+12", t}, {"Etc/GMT-14", t + 3600}}, "UTC", t + 3600},
        {"the hour that repeats", {{"Europe/Berlin", t - 600}, {"Europe/Berlin", t + 600}}, "Europe/Berlin", t + 600},
        {"an earlier build's, furthest east", {{"Etc/GMT-14", t, true}}, "UTC", t},
        {"an earlier build's, furthest west", {{"Etc/GMT+12", t, true}}, "UTC", t - 26 * 3600},
        {"an earlier build's later text beside an exact start",
         {{"Etc/GMT+12", t + 3600}, {"Etc/GMT-14", t, true}},
         "UTC",
         t + 3600},
    };
    unsigned char serial = 0x90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const COMN_Guid jacket = Id(++serial);
        for (const Run& run : c.runs) {
            RecordInZone(CORB_ObjectId(jacket), run.zone, run.start, run.withoutZone,
                         Entry(COMN_Guid(), L"zones\\a.pdf", 10, 300), serial);
        }
        testsupport::ScopedZone zone(c.reader);
        const std::vector<DBAR_LatestArchive> latest = DBAR_QueryLatestArchives(jacket);
        ASSERT_EQ(latest.size(), 1u);
        EXPECT_EQ(latest[0].uncPath, L"\\\\FILER\\jobs\\zones\\a.pdf");
        EXPECT_EQ(static_cast<int64_t>(latest[0].started.seconds()) - RWTime::kUnixEpoch,
                  static_cast<int64_t>(c.latest));
    }
}

TEST_P(DBAR_Queries, TheCopiesOfAFileComeLatestFirstWhateverZoneOrClockChangeTheirArchivesWereMadeIn)
{
    // The first copy is taken for the file's latest version (a retrieve
    // restores it, a purge compares the file with it), so the copies come
    // by their archives' starts as instants: the later archive's local
    // start reads earlier in the hour the clocks go through twice, and
    // where it was made further west. An archive recorded without a start
    // free of zones (by an earlier build, by a program logged on before the
    // upgrade, and copies of them, which keep their source's start) comes
    // by its local start among the file's copies: before those that began
    // no later by their local starts, after those that began later (of
    // another file's copies none counts). Each form of the query orders
    // them alike.
    const time_t t = 1729990800;  // 2024-10-27 01:00:00 UTC: 02:00 in Berlin, the second time
    struct Run {
        const char* label;
        const char* zone;
        time_t start;
        bool withoutZone = false;  // recorded as an earlier build did
        bool otherFile = false;    // an archive of another file of the jacket
    };
    struct Case {
        const char* name;
        std::vector<Run> runs;  // in the order recorded
        const char* reader;     // the zone of the queries
        std::vector<std::string> expected;
    } cases[] = {
        {"the hour that repeats",
         {{"first", "Europe/Berlin", t - 600}, {"second", "Europe/Berlin", t + 600}},
         "Europe/Berlin",
         {"second", "first"}},
        {"the later archive made further west",
         {{"first", "Etc/GMT-14", t}, {"second", "Etc/GMT+12", t + 3600}},
         "UTC",
         {"second", "first"}},
        {"the later archive made further east",
         {{"first", "Etc/GMT+12", t}, {"second", "Etc/GMT-14", t + 3600}},
         "UTC",
         {"second", "first"}},
        {"the later archive recorded without the instant, two seconds after one with it",
         {{"with", "UTC", t}, {"without", "UTC", t + 2, true}},
         "UTC",
         {"without", "with"}},
        {"an archive without the instant between two with it",
         {{"first", "UTC", t}, {"second", "UTC", t + 2, true}, {"third", "UTC", t + 5}},
         "UTC",
         {"third", "second", "first"}},
        {"the same, beside another file's archive with a later instant and an earlier local start",
         {{"first", "UTC", t},
          {"second", "UTC", t + 2, true},
          {"third", "UTC", t + 5},
          {"other file", "Etc/GMT+12", t + 3600, false, true}},
         "UTC",
         {"third", "second", "first"}},
        {"the later archive recorded without the instant in the zone of the one with it",
         {{"with", "Europe/Berlin", t - 7200}, {"without", "Europe/Berlin", t - 7198, true}},
         "UTC",
         {"without", "with"}},
        {"an earlier build's archive before archives with the instant",
         {{"earlier build", "UTC", t - 3600, true}, {"exact", "UTC", t}, {"later", "UTC", t + 1}},
         "UTC",
         {"later", "exact", "earlier build"}},
        {"an earlier build's archive whose local start reads later than one with the instant",
         {{"earlier build", "Etc/GMT-14", t - 3600, true}, {"exact", "Etc/GMT+12", t}},
         "UTC",
         {"earlier build", "exact"}},
        {"a copy of an earlier build's archive made after one with the instant",
         {{"earlier build", "UTC", t - 3600, true}, {"exact", "UTC", t}, {"earlier build", "UTC", t - 3600, true}},
         "UTC",
         {"exact", "earlier build", "earlier build"}},
        {"two earlier builds' archives",
         {{"first", "UTC", t - 3600, true}, {"second", "UTC", t, true}},
         "UTC",
         {"second", "first"}},
    };
    unsigned char serial = 0xA0;
    uint64_t pathId = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CORB_ObjectId jacket(Id(++serial));
        const COMN_Guid fileId = Id(++serial);
        const COMN_Guid otherId = Id(++serial);
        ++pathId;
        std::map<COMN_Guid, std::string> labels;
        for (const Run& run : c.runs) {
            const DBAR_ArchiveFile entry = run.otherFile ? Entry(otherId, L"zones\\other.pdf", 10, pathId + 1000)
                                                         : Entry(fileId, L"zones\\copy.pdf", 10, pathId);
            labels[RecordInZone(jacket, run.zone, run.start, run.withoutZone, entry, serial)] = run.label;
        }
        testsupport::ScopedZone zone(c.reader);
        const auto read = [&](DBAR_QueryPhysicalArchiveInfoAndArchiveFile& query) {
            std::vector<std::string> order;
            for (const COMN_Guid& archive : Copies(query)) {
                order.push_back(labels.count(archive) != 0 ? labels[archive] : Text(archive));
            }
            return order;
        };
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile byId(database(), Idl(fileId), 0, CORB_ObjectId().AsIdl());
        EXPECT_EQ(read(byId), c.expected) << "by file id";
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile byPath(database(), Idl(COMN_Guid()), pathId,
                                                           CORB_ObjectId().AsIdl());
        EXPECT_EQ(read(byPath), c.expected) << "by path id";
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile ofJacket(database(), Idl(fileId), 0, jacket.AsIdl());
        EXPECT_EQ(read(ofJacket), c.expected) << "of the jacket";
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile batch(
            database(), std::vector<CORB_ObjectId>{CORB_ObjectId(otherId), CORB_ObjectId(fileId)});
        std::vector<std::string> ofTheFile;
        for (const std::string& label : read(batch)) {
            if (label != "other file") ofTheFile.push_back(label);
        }
        EXPECT_EQ(ofTheFile, c.expected) << "a batch";
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile places(
            database(), std::vector<CORB_ObjectId>{CORB_ObjectId(fileId)}, DBAR_CopyColumns::kPlace);
        EXPECT_EQ(read(places), c.expected) << "the places of a batch";
    }
}

// A catalogue without the archives' starts free of zones: every form of
// the copies' query still reads, latest local start first.
TEST_P(DBAR_Queries, OnACatalogueWithoutStartsFreeOfZonesTheCopiesComeByTheirLocalStart)
{
    db.reset();
    db = std::make_unique<cataloguetest::CatalogueTestDatabase>(GetParam(), true, 4);
    ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
    RegisterMedium(medium, 0);
    Record(second, jacketB, LocalTime(2024, 2, 10, 12, 0), {Copy(february, februaryCrc)});
    Record(first, jacketA, LocalTime(2024, 1, 10, 12, 0), {Copy(january, januaryCrc)});
    Record(third, jacketA, LocalTime(2024, 3, 10, 12, 0), {Copy(january, januaryCrc)});
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile byId(database(), Idl(file), 0, CORB_ObjectId().AsIdl());
    EXPECT_EQ(Copies(byId), (std::vector<COMN_Guid>{third, second, first}));
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile ofJacket(database(), Idl(file), 0, jacketA.AsIdl());
    EXPECT_EQ(Copies(ofJacket), (std::vector<COMN_Guid>{third, first}));
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile batch(database(), std::vector<CORB_ObjectId>{CORB_ObjectId(file)});
    EXPECT_EQ(Copies(batch), (std::vector<COMN_Guid>{third, second, first}));
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile places(database(), std::vector<CORB_ObjectId>{CORB_ObjectId(file)},
                                                       DBAR_CopyColumns::kPlace);
    EXPECT_EQ(Copies(places), (std::vector<COMN_Guid>{third, second, first}));
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile exact(database(), Idl(file), 100, january, januaryCrc);
    std::vector<COMN_Guid> copies = Copies(exact);
    std::sort(copies.begin(), copies.end());
    EXPECT_EQ(copies, (std::vector<COMN_Guid>{first, third}));
}

// A program logged on to a catalogue without the archives' starts free of
// zones reads the steps once; `velmo-catalogue upgrade` applies the step
// while it runs and another program records its archives' starts without
// a zone. The program goes on reading as it did within its task, and by
// the starts without a zone from its next task on: the copies of a file
// made in the hour the clocks go through twice come latest first, and the
// purge takes the path's latest start as it is.
TEST_P(DBAR_Queries, AProgramRunningAcrossTheUpgradeReadsTheStartsWithoutAZoneFromItsNextTask)
{
    db.reset();
    db = std::make_unique<cataloguetest::CatalogueTestDatabase>(GetParam(), true, 4);
    ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
    RegisterMedium(medium, 0);
    const time_t t = 1729990800;  // 2024-10-27 01:00:00 UTC: 02:00 in Berlin, the second time
    const COMN_Guid jacketId = Id(0xB1);
    const CORB_ObjectId jacket(jacketId);
    const COMN_Guid fileId = Id(0xB2);
    unsigned char serial = 0xB2;
    std::map<COMN_Guid, std::string> labels;
    std::map<std::string, time_t> starts = {{"first", t - 600}, {"second", t + 600}};
    std::map<std::string, COMN_Guid> archives;
    for (const auto& [label, start] : starts) {
        archives[label] =
            RecordInZone(jacket, "Europe/Berlin", start, false, Entry(fileId, L"zones\\a.pdf", 10, 900), serial);
        labels[archives[label]] = label;
    }
    testsupport::ScopedZone zone("Europe/Berlin");
    const auto read = [&] {
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(database(), Idl(fileId), 0, CORB_ObjectId().AsIdl());
        std::vector<std::string> order;
        for (const COMN_Guid& archive : Copies(query)) {
            order.push_back(labels[archive]);
        }
        return order;
    };
    const auto latest = [&] {
        const std::vector<DBAR_LatestArchive> paths = DBAR_QueryLatestArchives(jacketId);
        return paths.size() == 1 ? static_cast<int64_t>(paths[0].started.seconds()) - RWTime::kUnixEpoch : -1;
    };
    // By their local starts: the later one reads 02:10, the earlier 02:50.
    const std::vector<std::string> byLocalStart = {"first", "second"};
    ASSERT_EQ(read(), byLocalStart);
    const int64_t earliestOfLocal = t - 600 + 7200 - 14 * 3600;  // 02:50 read as UTC, less 14 hours

    DBIF_Schema::Upgrade(db->Open());
    for (const auto& [label, start] : starts) {
        char text[32];
        std::tm fields{};
        gmtime_r(&start, &fields);
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
        db->Execute("UPDATE dbcs_logicalarchive SET logicalarchivecreateutcdtm = '" + std::string(text) +
                    "' WHERE logicalarchiveid = (SELECT logicalarchiveid FROM dbcs_physicalarchive"
                    " WHERE physicalarchiveid = " +
                    Quote(Text(archives[label])) + ")");
    }
    EXPECT_EQ(read(), byLocalStart) << "within the task";
    EXPECT_EQ(latest(), earliestOfLocal) << "within the task";

    DBIF_Schema::ReadStepsAgainWhereMissing(DBIF_DatabaseFactory::GetDatabase());
    EXPECT_EQ(read(), (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(latest(), static_cast<int64_t>(t + 600));
}

TEST_P(DBAR_Queries, TheCopiesOfManyFilesComeFileByFileEachAsItsOwnQueryGivesThem)
{
    const COMN_Guid other = Id(0x02), fourth = Id(0x64), fifth = Id(0x65);
    SeedRegisteredFile(other, L"job\\c.pdf");
    const DBAR_ArchiveFile otherCopy = Entry(other, L"job\\c.pdf", 20, 300);
    Record(fourth, jacketB, LocalTime(2024, 4, 10, 12, 0), {otherCopy});
    Record(fifth, jacketA, LocalTime(2024, 5, 10, 12, 0), {Copy(february, februaryCrc), otherCopy});

    // A copy at the share's top: its UNC path has no path part.
    DBAR_ArchiveFile atTop = Entry(other, L"", 25, 301);
    atTop.SetUncPath(L"\\\\FILER\\jobs");
    atTop.SetOwnerPathId(52);
    Record(Id(0x66), jacketB, LocalTime(2024, 3, 20, 12, 0), {atTop});

    const std::vector<COMN_Guid> ids = {other, Id(0x09), file};
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile batch(database(), std::vector<CORB_ObjectId>(ids.begin(), ids.end()));
    std::vector<COMN_Guid> files;
    std::map<COMN_Guid, std::vector<COMN_Guid>> copies;
    std::map<COMN_Guid, std::vector<std::wstring>> rows;
    DBAR_PhysicalArchiveInfo info;
    DBAR_ArchiveFile entry;
    while (batch.GetNext(&info, &entry)) {
        if (files.empty() || files.back() != entry.GetFileId()) {
            files.push_back(entry.GetFileId());
        }
        copies[entry.GetFileId()].push_back(info.GetArchiveId());
        rows[entry.GetFileId()].push_back(Described(info, entry));
        // Rows of one archive follow rows of others: each carries its own
        // archive's values, never those of the row before.
        EXPECT_EQ(info.GetStartLocation(), L"DISK\\\\FILER\\media\\" + PlatformUtf8ToWide(Text(info.GetArchiveId())));
    }
    std::vector<COMN_Guid> expected = {file, other};
    std::sort(files.begin(), files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected) << "each file's copies together, once";
    EXPECT_EQ(copies[file], (std::vector<COMN_Guid>{fifth, third, second, first}));
    EXPECT_EQ(copies[other], (std::vector<COMN_Guid>{fifth, fourth, Id(0x66)}));
    for (const COMN_Guid& id : ids) {
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile own(database(), Idl(id), 0, CORB_ObjectId().AsIdl());
        std::vector<std::wstring> ownRows;
        while (own.GetNext(&info, &entry)) {
            ownRows.push_back(Described(info, entry));
        }
        EXPECT_EQ(rows[id], ownRows) << "every value of every row as the one file's query reads it: " << Text(id);
    }
    ASSERT_EQ(rows[other].size(), 3u);
    EXPECT_NE(rows[other][2].find(L"|\\\\FILER\\jobs|"), std::wstring::npos) << rows[other][2];
}

TEST_P(DBAR_Queries, TheCopiesPlacesComeAsTheirWholeRowsInTheSameOrder)
{
    const COMN_Guid other = Id(0x02), fourth = Id(0x64), fifth = Id(0x65), twin = Id(0x67);
    SeedRegisteredFile(other, L"job\\c.pdf");
    const DBAR_ArchiveFile otherCopy = Entry(other, L"job\\c.pdf", 20, 300);
    Record(fourth, jacketB, LocalTime(2024, 4, 10, 12, 0), {otherCopy});
    // Two archives of one time holding one version: copies equal in both
    // times, which come in the order the statement's sort gives them.
    Record(fifth, jacketA, LocalTime(2024, 5, 10, 12, 0), {Copy(february, februaryCrc), otherCopy});
    Record(twin, jacketB, LocalTime(2024, 5, 10, 12, 0), {Copy(february, februaryCrc), otherCopy});

    // Where each copy lies and which version it is.
    const auto place = [](const DBAR_PhysicalArchiveInfo& info, const DBAR_ArchiveFile& entry) {
        std::wostringstream text;
        text << PlatformUtf8ToWide(Text(info.GetArchiveId())) << L'|' << PlatformUtf8ToWide(Text(info.GetMediumId()))
             << L'|' << info.GetStartLocation().data() << L'|' << PlatformUtf8ToWide(Text(entry.GetFileId()))
             << L'|' << entry.GetMediumLocation().data() << L'|' << entry.GetSize() << L'|'
             << entry.GetModifiedTime().seconds() << L'|' << entry.GetCrc();
        return text.str();
    };
    const std::vector<CORB_ObjectId> ids = {CORB_ObjectId(other), CORB_ObjectId(Id(0x09)), CORB_ObjectId(file)};
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile whole(database(), ids);
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile places(database(), ids, DBAR_CopyColumns::kPlace);
    std::vector<std::wstring> expected, read;
    DBAR_PhysicalArchiveInfo info;
    DBAR_ArchiveFile entry;
    while (whole.GetNext(&info, &entry)) {
        expected.push_back(place(info, entry));
    }
    while (places.GetNext(&info, &entry)) {
        read.push_back(place(info, entry));
        // The record was the whole form's last row's before: nothing of it is left.
        EXPECT_EQ(info.GetSize(), 0u) << "no archive size";
        EXPECT_EQ(entry.GetUncPath().std(), L"") << "no UNC path";
        EXPECT_EQ(entry.GetPathId(), 0u) << "no path id";
        EXPECT_EQ(entry.GetPathKind(), 0) << "no path kind";
        EXPECT_EQ(entry.GetOwnerPathId(), 0u) << "no owner";
    }
    EXPECT_EQ(read, expected) << "the same rows, the same order, the same places";
    EXPECT_EQ(read.size(), 8u);
}

TEST_P(DBAR_Queries, ABatchOfAnySizeGivesItsFilesCopiesAndNoOthers)
{
    const COMN_Guid other = Id(0x02), fourth = Id(0x64);
    SeedRegisteredFile(other, L"job\\c.pdf");
    Record(fourth, jacketB, LocalTime(2024, 4, 10, 12, 0), {Entry(other, L"job\\c.pdf", 20, 300)});

    // Sizes below, at and past a power of two, and past the callers' 256;
    // the files with copies come last, where the list's filling begins.
    // The fixture's entries of no registered file must never come back.
    for (size_t size : {1, 2, 3, 4, 5, 8, 9, 300}) {
        std::vector<CORB_ObjectId> ids;
        for (size_t i = 0; i + 2 < size; ++i) {
            ids.emplace_back(
                Id(0x90, static_cast<unsigned char>(1 + i / 200), static_cast<unsigned char>(1 + i % 200)));
        }
        if (size >= 2) {
            ids.emplace_back(other);
        }
        ids.emplace_back(file);
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile batch(database(), ids);
        std::map<COMN_Guid, std::vector<COMN_Guid>> copies;
        DBAR_PhysicalArchiveInfo info;
        DBAR_ArchiveFile entry;
        while (batch.GetNext(&info, &entry)) {
            copies[entry.GetFileId()].push_back(info.GetArchiveId());
        }
        std::map<COMN_Guid, std::vector<COMN_Guid>> expected = {{file, {third, second, first}}};
        if (size >= 2) {
            expected[other] = {fourth};
        }
        EXPECT_EQ(copies, expected) << size << " ids";
    }
}

TEST_P(DBAR_Queries, TheExactCopyMatchesTimeAndCrc)
{
    struct Case {
        RWTime modified;
        uint32_t crc;
        std::vector<COMN_Guid> expected;
    } cases[] = {
        {january, januaryCrc, {first, third}},
        {february, februaryCrc, {second}},
        {january, februaryCrc, {}},
        {LocalTime(2024, 1, 5, 9, 1), januaryCrc, {}},
    };
    for (const Case& c : cases) {
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(database(), Idl(file), 100, c.modified, c.crc);
        std::vector<COMN_Guid> copies = Copies(query);
        std::sort(copies.begin(), copies.end());
        EXPECT_EQ(copies, c.expected) << c.crc;
    }
}

TEST_P(DBAR_Queries, ArchivesByMediumByPhysicalArchiveAndAll)
{
    DBAR_QueryArchive byMedium(database(), Idl(medium), DBAR_QueryArchive::kByMedium);
    std::vector<COMN_Guid> archives;
    DBAR_ArchiveRecord record;
    while (byMedium.GetNext(&record)) {
        archives.push_back(record.physicalArchiveId);
        EXPECT_EQ(record.mediumId, medium);
    }
    EXPECT_EQ(archives, (std::vector<COMN_Guid>{first, second, third})) << "oldest first";
    EXPECT_FALSE(byMedium.GetNext(&record)) << "false again after the end";

    DBAR_QueryArchive one(database(), Idl(second), DBAR_QueryArchive::kByPhysicalArchive);
    ASSERT_TRUE(one.GetNext(&record));
    EXPECT_EQ(CORB_ObjectId(record.jacketId), jacketB);
    EXPECT_EQ(record.jacketName, L"Job 98");
    EXPECT_EQ(record.logicalArchiveCreateTime, LocalTime(2024, 2, 10, 12, 0));
    EXPECT_EQ(record.mediumId, medium);
    EXPECT_EQ(record.startLocation, L"DISK\\\\FILER\\media\\" + PlatformUtf8ToWide(Text(second)));
    EXPECT_EQ(record.archiveSize, 1000u);
    EXPECT_FALSE(one.GetNext(&record));

    DBAR_QueryArchive all(database(), Idl(COMN_Guid()), 7);
    int rows = 0;
    while (all.GetNext(&record)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3);
    DBAR_QueryArchive none(database(), Idl(Id(0x09)), DBAR_QueryArchive::kByMedium);
    EXPECT_FALSE(none.GetNext(&record));
}

TEST_P(DBAR_Queries, EntriesOfAPhysicalArchiveAndOfAFolder)
{
    DBAR_QueryRegisteredFilesInPhysicalArchive entries(database(), first);
    EXPECT_TRUE(entries.IsFirst());
    DBAR_ArchiveFile entry;
    entry.SetOwnerPathId(99);
    ASSERT_TRUE(entries.GetNext(&entry));
    EXPECT_FALSE(entries.IsFirst());
    EXPECT_EQ(entry.GetPathId(), 100u) << "in the order recorded";
    EXPECT_EQ(entry.GetOwnerPathId(), 0u) << "a null owner path id reads as 0";
    EXPECT_EQ(entry.GetSize(), 10u);
    EXPECT_EQ(entry.GetMediumLocation(), L"DISK100");
    EXPECT_EQ(entry.GetPathKind(), DBAR_ArchiveFile::kPathKindFile);
    ASSERT_TRUE(entries.GetNext(&entry));
    EXPECT_EQ(entry.GetPathId(), 101u);
    EXPECT_TRUE(entry.GetFileId().IsNull());
    EXPECT_EQ(entry.GetOwnerPathId(), 50u);
    EXPECT_EQ(entry.GetUncPath(), L"\\\\FILER\\jobs\\job\\folder\\b.txt");
    EXPECT_FALSE(entries.GetNext(&entry));

    DBAR_QueryRegisteredFilesInPhysicalArchive empty(database(), Id(0x09));
    EXPECT_FALSE(empty.GetNext(&entry));
    EXPECT_FALSE(empty.IsFirst()) << "false after the first GetNext, whether or not it found a row";

    DBAR_QueryArchivedFilesInDirectory folder(database(), 50);
    EXPECT_TRUE(folder.IsFirst());
    ASSERT_TRUE(folder.GetNext(&entry));
    EXPECT_EQ(entry.GetUncPath(), L"\\\\FILER\\jobs\\job\\folder\\b.txt");
    EXPECT_EQ(entry.GetOwnerPathId(), 50u);
    EXPECT_FALSE(folder.GetNext(&entry));

    testsupport::DiagFailureRecorder reports;
    DBAR_QueryArchivedFilesInDirectory noFolder(database(), 0);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].expression, L"dirId != 0");
}

TEST_P(DBAR_Queries, AnArchivesEntriesReadBackTheirUncPathsAsTheFolderViewDoes)
{
    // The archive's entries come from the table, the folder's from a view
    // that joins the path's parts in SQL: both give the path recorded.
    const std::vector<std::wstring> paths = {
        L"\\\\FILER\\jobs",
        L"\\\\FILER\\jobs\\top.pdf",
        L"\\\\FILER\\jobs\\d\u00e9j\u00e0 vu\\\u65e5\u672c.tif",
        L"\\\\filer2\\Other Share\\a\\b\\c.txt",
    };
    std::vector<DBAR_ArchiveFile> entries;
    for (size_t i = 0; i < paths.size(); ++i) {
        DBAR_ArchiveFile entry = Entry(COMN_Guid(), L"x", 1 + i, 300 + i);
        entry.SetUncPath(RWWString(paths[i]));
        entry.SetOwnerPathId(77);
        entries.push_back(entry);
    }
    const COMN_Guid fourth = Id(0x64);
    Record(fourth, jacketA, LocalTime(2024, 4, 10, 12, 0), entries);

    DBAR_QueryRegisteredFilesInPhysicalArchive archive(database(), fourth);
    DBAR_QueryArchivedFilesInDirectory folder(database(), 77);
    std::vector<std::wstring> fromArchive, fromFolder;
    DBAR_ArchiveFile entry;
    while (archive.GetNext(&entry)) {
        fromArchive.push_back(entry.GetUncPath().std());
    }
    while (folder.GetNext(&entry)) {
        fromFolder.push_back(entry.GetUncPath().std());
    }
    EXPECT_EQ(fromArchive, paths) << "in the order recorded";
    std::sort(fromFolder.begin(), fromFolder.end());
    std::vector<std::wstring> sorted = paths;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(fromFolder, sorted);
}

// The verify's form of an archive's entries gives, row by row, what the
// records give: ids, location, size, time, CRC, path id and kind, and the
// path (as UTF-8) of every archive, also of paths beyond ASCII and of a
// share with no path below it.
TEST_P(DBAR_Queries, AnArchivesEntriesReadAsTextsAreTheRecords)
{
    const std::vector<std::wstring> paths = {
        L"\\\\FILER\\jobs",
        L"\\\\FILER\\jobs\\d\u00e9j\u00e0 vu\\\U0001F600.tif",
        L"\\\\filer2\\Other Share\\a\\b\\c.txt",
    };
    std::vector<DBAR_ArchiveFile> entries;
    for (size_t i = 0; i < paths.size(); ++i) {
        DBAR_ArchiveFile entry = Entry(i == 1 ? file : COMN_Guid(), L"x", 1 + i, 300 + i);
        entry.SetUncPath(RWWString(paths[i]));
        entry.SetMediumLocation(RWWString(L"DISK" + std::to_wstring(7000 + i)));
        entry.SetPathKind(i == 0 ? DBAR_ArchiveFile::kPathKindFolder : DBAR_ArchiveFile::kPathKindFile);
        entries.push_back(entry);
    }
    Record(Id(0x64), jacketA, LocalTime(2024, 4, 10, 12, 0), entries);
    for (const COMN_Guid& archive : {first, second, third, Id(0x64), Id(0x09)}) {
        DBAR_QueryRegisteredFilesInPhysicalArchive records(database(), archive);
        DBAR_QueryRegisteredFileTextsInPhysicalArchive texts(database(), archive);
        DBAR_ArchiveFile record;
        DBAR_ArchiveFileText text;
        int rows = 0;
        while (records.GetNext(&record)) {
            const std::string label = Text(archive) + " row " + std::to_string(++rows);
            ASSERT_TRUE(texts.GetNext(&text)) << label;
            EXPECT_EQ(text.FileId(), record.GetFileId()) << label;
            EXPECT_EQ(text.location, record.GetMediumLocation().std()) << label;
            EXPECT_EQ(text.size, record.GetSize()) << label;
            EXPECT_EQ(text.modified, record.GetModifiedTime()) << label;
            EXPECT_EQ(text.crc, record.GetCrc()) << label;
            EXPECT_EQ(text.pathId, record.GetPathId()) << label;
            EXPECT_EQ(text.pathKind, record.GetPathKind()) << label;
            EXPECT_EQ(PlatformUtf8ToWide(text.uncPath), record.GetUncPath().std()) << label;
        }
        EXPECT_FALSE(texts.GetNext(&text)) << Text(archive);
    }
}

TEST_P(DBAR_Queries, AnExhaustedQueryAsksTheCatalogueNoMore)
{
    DBAR_QueryArchive query(database(), Idl(medium), DBAR_QueryArchive::kByMedium);
    DBAR_ArchiveRecord record;
    int rows = 0;
    while (query.GetNext(&record)) {
        ++rows;
    }
    EXPECT_EQ(rows, 3);
    // A new run committed now: a new query would see it (PostgreSQL reads
    // each statement afresh), the exhausted one does not look.
    DBAR_LogicalArchive archive;
    archive.SetId(Id(0x20));
    archive.SetCreateTime(LocalTime(2024, 4, 1, 0, 0));
    AddPhysicalArchive(archive, Id(0x64), medium);
    DBAR_RegisterLogicalArchive(jacketA, L"Job", archive);
    EXPECT_FALSE(query.GetNext(&record));
    DBAR_QueryArchive fresh(database(), Idl(medium), DBAR_QueryArchive::kByMedium);
    rows = 0;
    while (fresh.GetNext(&record)) {
        ++rows;
    }
    EXPECT_EQ(rows, 4);
}

TEST_P(DBAR_Queries, ARowWithAnUnparsableIdFailsOnlyItsGetNext)
{
    db->Execute("INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm, archivefilecrc,"
                " archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder, archivefilepathid,"
                " archivefileservername, archivefilesharename, archivefilepathname, archivefilepathkind)"
                " VALUES (" +
                Quote(Text(second)) + ", 'abc', '2024-02-05 09:00:00', 1, 'DISK1', 0, 1, 300, 'S', 'J', 'p', 1)");
    db->Execute("INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm, archivefilecrc,"
                " archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder, archivefilepathid,"
                " archivefileservername, archivefilesharename, archivefilepathname, archivefilepathkind)"
                " VALUES (" +
                Quote(Text(second)) + ", " + Quote(Text(file)) +
                ", '2024-02-05 09:00:00', 1, 'DISK2', 0, 1, 301, 'S', 'J', 'p', 1)");
    DBAR_QueryRegisteredFilesInPhysicalArchive entries(database(), second);
    DBAR_ArchiveFile entry;
    ASSERT_TRUE(entries.GetNext(&entry));
    EXPECT_EQ(entry.GetPathId(), 100u);
    try {
        entries.GetNext(&entry);
        FAIL();
    } catch (const COMN_Exception& e) {
        EXPECT_NE(Log().find("Invalid file id: 'abc'"), std::string::npos) << Log();
    }
    ASSERT_TRUE(entries.GetNext(&entry)) << "the next row follows";
    EXPECT_EQ(entry.GetPathId(), 301u);
    EXPECT_FALSE(entries.GetNext(&entry));
}

TEST_P(DBAR_Queries, ThePhysicalArchiveDescription)
{
    DBAR_PhysicalArchiveInfo info;
    DBAR_GetPhysicalArchiveInfo(CORB_ObjectId(second), info);
    EXPECT_EQ(info.GetArchiveId(), second);
    EXPECT_EQ(info.GetMediumId(), medium);
    EXPECT_EQ(info.GetStartLocation(), L"DISK\\\\FILER\\media\\" + PlatformUtf8ToWide(Text(second)));
    EXPECT_EQ(info.GetSize(), 1000u);

    DBAR_PhysicalArchiveInfo untouched;
    untouched.SetStartLocation(L"as it was");
    try {
        DBAR_GetPhysicalArchiveInfo(CORB_ObjectId(Id(0x09)), untouched);
        FAIL();
    } catch (const DBIF_DBException& e) {
        EXPECT_EQ(e.GetCode(), DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND);
        EXPECT_EQ(PlatformWideToUtf8(e.GetText()),
                  "Physical Archive with  Id =" + Text(Id(0x09)) + " could not be found in the database.");
        EXPECT_STREQ(e.GetSourceFile(), L"Cannot Determine File Context");
    }
    EXPECT_EQ(untouched.GetStartLocation(), L"as it was");
}

INSTANTIATE_TEST_SUITE_P(Backends, DBAR_Queries, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);

}  // namespace
