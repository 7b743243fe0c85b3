// Physical archives on a catalogue of their own (SQLite and PostgreSQL):
// registering new archives, their archive log lines, and existing archives
// that read their medium and start location from the catalogue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBIF/DBIF_DBException.h"
#include "idl/CORB.hh"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32PathMap.h"

using dbartest::Id;
using dbartest::Quote;
using dbartest::Text;

namespace {

// Registers physical archives in a catalogue, then checks the stored rows with plain SQL and the
// archive log through Python. The fixture maps a share to a scratch folder and points the home
// directory there, so files and log stay inside the test's own tree. A new archive gets its files
// and start location first, then RegisterArchive stores it; log entries can be written with or
// without that step. Existing archives go the other way: they know only their id and fetch medium
// and location from the catalogue when asked.
const wchar_t kSystem[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";

class PhysicalArchives : public dbartest::ArchiveCatalogueTest {
protected:
    const COMN_Guid medium = Id(0x70);
    const COMN_Guid jacket = Id(0x40);
    const COMN_Guid logical = Id(0x50);
    const RWTime created = dbartest::LocalTime(2024, 3, 5, 14, 30);

    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        std::filesystem::create_directories(scratch.file("jobs/J"));
        std::filesystem::create_directories(scratch.file("home"));
        PlatformShareTableData table;
        // Makes \\FILER\jobs\J\f0.pdf resolve to jobs/J/f0.pdf in the scratch folder, which lets
        // the tests use share paths without a server.
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
        // The share table is global to the process, so the previous one is kept for TearDown to
        // put back.
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        // The archive log's path is derived from this setting; LogFile below spells out the same
        // place as a host path.
        RegistryTestStore::SetText(kSystem, L"HomeDirectory", PlatformUtf8ToWide(scratch.file("home")));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    // Archives made here share logical archive, jacket and creation time and differ in their
    // medium. The medium is not looked up at this point, so an unknown id is accepted.
    std::unique_ptr<AELM_NewArchive> NewArchive(const COMN_Guid& mediumId) const
    {
        return std::make_unique<AELM_NewArchive>(logical, created, mediumId, L"Pool A", jacket, 3, L"Job 12");
    }

    // Twelve files of 100 + i bytes on the share; all but the first two
    // are in state 3 with their archived size 1000 + i.
    void FillTwelve(AELM_NewArchive& archive)
    {
        for (int i = 0; i < 12; ++i) {
            const std::string name = "f" + std::to_string(i) + ".pdf";
            testsupport::WriteFile(scratch.file("jobs/J/" + name), std::string(100 + i, 'x'));
            const std::wstring path = L"\\\\FILER\\jobs\\J\\" + PlatformUtf8ToWide(name);
            // i + 1 gives the files the distinct ids 1 to 12 within the 0x10 group.
            AELM_ArchiveFileInstance file(path, true, 100 + i, Id(0x10, static_cast<unsigned char>(i + 1)),
                                          AELM_ArchiveFileInstance::kOnline, path);
            // Differs on purpose from the 100 + i bytes on disk, so the total in the catalogue
            // shows which of the two sizes was summed.
            file.setFileSize(1000 + i);
            file.SetLocation(AMDM_MediumLocation::Create(L"001 J\\" + PlatformUtf8ToWide(name)));
            // Leaves files 0 and 1 in their initial state; the other ten are the ones that
            // registration is expected to store.
            if (i >= 2) file.setSkipped();
            archive.AddFile(file);
        }
        // RegisterArchive throws for an archive that has no start location.
        archive.SetLocation(AMDM_MediumLocation::Create(L"001 J\\"));
    }

    std::string LogFile() const { return scratch.file("home") + "/System/ArchiveLog/PhysicalArchives.txt"; }

    std::shared_ptr<PlatformShareTable> m_previous;
};

// The log file's text as Python reads it: "bom" when it starts with one,
// the number of fields of each line, then the lines as a JSON list.
std::string ReadLogWithPython(const std::string& path)
{
    // Decoding as utf-16-le keeps the byte order mark as the first character, where it can be
    // tested. Splitting at CRLF leaves an empty last element when the file ends with a line break,
    // and the JSON list makes that visible to the tests.
    const std::string script = "import json,sys;b=open(sys.argv[1],'rb').read();"
                               "t=b.decode('utf-16-le');print('bom' if t[:1]=='\\ufeff' else 'nobom');"
                               "lines=t.lstrip('\\ufeff').split('\\r\\n');"
                               "print(' '.join(str(len(l.split(', '))) for l in lines if l));"
                               "print(json.dumps(lines))";
    const std::vector<std::string> lines = testsupport::RunProbe({PYTHON3, "-c", script, path});
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace

TEST_P(PhysicalArchives, RegistersTheFilesInState3AndLogsTheArchive)
{
    RegisterMedium(medium, 1ull << 40, L"Tape 7");
    std::unique_ptr<AELM_NewArchive> archive = NewArchive(medium);
    // The data alone comes to 100 + 101 + ... + 111 = 12 × 100 + 66 = 1266 bytes, which the
    // streams with their headers must exceed.
    FillTwelve(*archive);
    // The backup streams of all twelve: their data and stream headers.
    EXPECT_GT(archive->GetTotalFileBytes(), 12u * 100 + 66);
    archive->RegisterArchive();

    const std::string id = Text(archive->GetPhysicalArchiveId());
    // Twelve files were added, but f0 and f1 are not in state 3 and get no row.
    EXPECT_EQ(db->ClientQuery("SELECT COUNT(*) FROM dbcs_archivefile WHERE physicalarchiveid = " + Quote(id)), "10");
    // 1002 + ... + 1011
    EXPECT_EQ(db->ClientQuery("SELECT physicalarchivesizegbremainder FROM dbcs_physicalarchive"), "10065");
    EXPECT_EQ(db->ClientQuery("SELECT physicalarchivemedmid FROM dbcs_physicalarchive"), Text(medium));

    // Two entries in a row show that the second is appended and writes no further byte order mark.
    archive->WriteArchiveLogEntry(AELM_NewArchive::kSuccessful);
    archive->WriteArchiveLogEntry(AELM_NewArchive::kWarning);
    const std::string read = ReadLogWithPython(LogFile());
    // Eight characters cover the mark's line and the field counts of both lines: "bom", "7 7" and
    // their two line ends.
    EXPECT_EQ(read.substr(0, 8), "bom\n7 7\n") << "a mark, then two lines of seven fields: " << read;
    const std::string uuid = PlatformWideToUtf8(archive->GetPhysicalArchiveId().ToUuidWString());
    // The search begins at the second field, so it does not depend on how the time in the first is
    // formatted. The medium appears by its registered name, Tape 7.
    EXPECT_NE(read.find(", Job 12, Pool A, Tape 7, " + uuid + ", 10 Files, Successful\", \""), std::string::npos)
        << read;
    EXPECT_NE(read.find(", 10 Files, Warning\", \"\"]"), std::string::npos) << "two CRLF lines, one mark: " << read;

    // A second registration of the same physical archive is refused.
    try {
        // The object keeps its physical id, which is in the catalogue by now.
        archive->RegisterArchive();
        ADD_FAILURE() << "registered twice";
    } catch (const CORB::idlFailure& failure) {
        EXPECT_EQ(failure.code, 1004001u);
    }
    EXPECT_NE(Log().find("' in the database --  physical archive already exists"), std::string::npos) << Log();
}

TEST_P(PhysicalArchives, ACopyRegistersAnArchiveOfItsOwnAndAnUnknownMediumLogsItsUuid)
{
    RegisterMedium(medium, 1ull << 40);
    std::unique_ptr<AELM_NewArchive> first = NewArchive(medium);
    FillTwelve(*first);
    first->SetShareRoot(L"\\\\FILER\\jobs\\");
    // Copying takes over the logical archive, medium and share root but makes a new physical id.
    // Files and start location stay behind, so the copy has to be given a location of its own.
    AELM_NewArchive again(*first);
    EXPECT_NE(again.GetPhysicalArchiveId(), first->GetPhysicalArchiveId());
    EXPECT_EQ(again.GetLogicalArchiveId(), logical);
    EXPECT_EQ(again.GetMediumId(), medium);
    EXPECT_EQ(again.GetShareRoot(), L"\\\\FILER\\jobs\\");
    EXPECT_EQ(again.GetFileCount(), 0u);

    try {
        // The failed attempt leaves the object usable: the same call succeeds below once the
        // location is set.
        again.RegisterArchive();
        ADD_FAILURE() << "an archive without start location";
    } catch (const COMN_Exception& failure) {
        EXPECT_EQ(failure.GetCode(), ARCH_MSG_INVALID_LOCATION_RECORD);
    }
    again.SetLocation(AMDM_MediumLocation::Create(L"001 K\\"));
    first->RegisterArchive();
    again.RegisterArchive();
    // Expects two physical archives of one logical archive on one medium; the copy is stored
    // although it has no files. Joining with || lets one query string serve both backends.
    EXPECT_EQ(db->ClientQuery("SELECT COUNT(*) || ' ' || COUNT(DISTINCT logicalarchiveid) || ' ' ||"
                              " COUNT(DISTINCT physicalarchivemedmid) FROM dbcs_physicalarchive"),
              "2 1 1");

    // A medium the catalogue does not know is logged by its UUID.
    const COMN_Guid unknown = Id(0x71);
    // Neither this medium nor this archive is registered, yet the log entry is written; the failed
    // name lookup only leaves a message in the program's log.
    std::unique_ptr<AELM_NewArchive> elsewhere = NewArchive(unknown);
    elsewhere->WriteArchiveLogEntry(AELM_NewArchive::kAborted);
    const std::string uuid = PlatformWideToUtf8(unknown.ToUuidWString());
    EXPECT_NE(ReadLogWithPython(LogFile()).find(", Pool A, " + uuid + ", "), std::string::npos);
    EXPECT_NE(Log().find("Unable to translate medium ID: " + uuid +
                         "-- UUID string will be logged instead of the medium name"),
              std::string::npos)
        << Log();
}

TEST_P(PhysicalArchives, ExistingArchivesReadTheCatalogueUntilOneReadSucceeds)
{
    RegisterMedium(medium, 1ull << 40);
    DBAR_LogicalArchive record;
    record.SetId(logical);
    record.SetCreateTime(created);
    DBAR_PhysicalArchive& good = AddPhysicalArchive(record, Id(0x61), medium);
    good.SetStartLocation(L"008 12, 0, 80, 1024, J, 2024, x.bkf");
    DBAR_PhysicalArchive& bad = AddPhysicalArchive(record, Id(0x62), medium);
    bad.SetStartLocation(L"999 nothing");
    DBAR_RegisterLogicalArchive(CORB_ObjectId(jacket), L"Job 12", record);

    // One archive that reads well, one whose stored location cannot be rebuilt, and one that the
    // catalogue does not have.
    struct Case {
        COMN_Guid id;
        int32_t code;  // of the first GetMediumId; 0: it reads the medium
    } cases[] = {{Id(0x61), 0}, {Id(0x62), ARCH_MSG_INVALID_LOCATION_RECORD}, {Id(0x63), 1055002}};
    for (const Case& c : cases) {
        AELM_ExistingArchive archive(c.id, created, jacket, 3, L"Job 12");
        // The second round shows that a failure is not remembered as an answer: the call fails
        // again with the same code and does not return an empty medium.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                EXPECT_EQ(archive.GetMediumId(), medium);
                // Reached only when nothing was thrown, so it fails a case that should have raised
                // its code.
                EXPECT_EQ(c.code, 0);
            } catch (const COMN_Exception& failure) {
                EXPECT_EQ(failure.GetCode(), c.code) << Text(c.id);
                // The qualified call bypasses the override and its catalogue lookup, showing what
                // the object itself holds.
                EXPECT_TRUE(archive.AELM_SaveSet::GetMediumId() == COMN_Guid()) << "nothing kept";
            }
        }
        int32_t mediumClass = 0, kind = 0;
        // Unlike GetMediumId this does not throw for an archive that cannot be read; both values
        // stay 0.
        archive.GetMediumKind(mediumClass, kind);
        EXPECT_EQ(std::make_pair(mediumClass, kind), c.code == 0 ? std::make_pair(1, 8) : std::make_pair(0, 0));
    }
    const std::string log = Log();
    EXPECT_NE(log.find("from the database --  physical not found"), std::string::npos) << log;

    AELM_ExistingArchive tape(Id(0x64), created, jacket, 3, L"Job 12");
    // The id is not in the catalogue, so the kind can only come from the location set here: 007
    // gives kind 7, as 008 gave kind 8 above.
    tape.SetLocation(AMDM_MediumLocation::Create(L"007 5,  0, 100, 16384"));
    int32_t mediumClass = 0, kind = 0;
    tape.GetMediumKind(mediumClass, kind);
    EXPECT_EQ(std::make_pair(mediumClass, kind), std::make_pair(2, 7));
}

INSTANTIATE_TEST_SUITE_P(Backends, PhysicalArchives, testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);

TEST(PhysicalArchiveSettings, TheLimitsAndTheLogPathUnderTheHomeDirectory)
{
    // The store holds no settings yet, so the three limits below are the defaults.
    RegistryTestStore store;
    EXPECT_EQ(AELM_GetMaxBytesPerArchive(), 10000000000ull);
    EXPECT_EQ(AELM_GetMaxFilesPerArchive(), 4096u);
    EXPECT_EQ(AELM_GetMaxMediaPerArchive(), 2u);
    // With or without a trailing backslash the home directory must give the same path, with no
    // doubled separator.
    for (const wchar_t* home : {L"C:\\Velmo", L"C:\\Velmo\\"}) {
        RegistryTestStore::SetText(kSystem, L"HomeDirectory", home);
        EXPECT_EQ(AELM_GetArchiveLogPath().std(), L"C:\\Velmo\\System\\ArchiveLog\\PhysicalArchives.txt");
    }
}
