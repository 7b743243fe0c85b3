// The archive catalogue's records, without a catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "ArchiveCatalogueTest.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_MediumIOError.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_PhysicalArchive.h"
#include "testsupport/MessageTableCheck.h"

using dbartest::Entry;
using dbartest::Id;

namespace {

// Gives each test its own temporary directory with a log file in it, which VELMO_LOG_FILE names to
// the code under test. The order of the members matters, since C++ builds them as declared:
// logFile takes its path from scratch, and logTo takes its value from logFile. Moved above its
// source, a member would read one that is not built yet.
class DBAR_Records : public ::testing::Test {
protected:
    // Reads the file again at each call, so a test sees what has been logged up to that moment.
    // Tests empty the file with WriteFile when earlier lines must not count.
    std::string Log() const { return testsupport::ReadFile(logFile); }
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
};

// Each case takes a fresh valid entry, changes it in one respect and compares the answer of
// IsValid with the log: a valid entry leaves the log empty, an invalid one leaves a single line
// naming its field. The location is tried on both sides of its limit, 264 characters passing and
// 265 failing.
TEST_F(DBAR_Records, ArchiveFileValidityTestsEachFieldAndWritesOneLinePerFailure)
{
    struct Case {
        const char* name;
        std::function<void(DBAR_ArchiveFile&)> change;
        bool checkCreation;
        bool checkPathId;
        const char* line;  // the one failure line, or null for a valid entry
    } cases[] = {
        {"complete", [](DBAR_ArchiveFile&) {}, true, true, nullptr},
        {"264 characters", [](DBAR_ArchiveFile& f) { f.SetMediumLocation(std::wstring(264, L'x')); }, true, true,
         nullptr},
        {"265 characters", [](DBAR_ArchiveFile& f) { f.SetMediumLocation(std::wstring(265, L'x')); }, true, true,
         "m_mediumLocation is invalid"},
        {"empty location", [](DBAR_ArchiveFile& f) { f.SetMediumLocation(L""); }, true, true,
         "m_mediumLocation is invalid"},
        {"path kind 3", [](DBAR_ArchiveFile& f) { f.SetPathKind(3); }, true, true, "m_pathKind is invalid"},
        {"unset modified time", [](DBAR_ArchiveFile& f) { f.SetModifiedDateWhenArchive(RWTime(0UL)); }, true, true,
         "m_modifiedDateWhenArchive is invalid"},
        {"null id, owner 0", [](DBAR_ArchiveFile& f) { f.SetFileId(COMN_Guid()); }, true, true,
         "file is neither owned nor has a valid id"},
        {"null id, owner 7",
         [](DBAR_ArchiveFile& f) {
             // A null id is accepted when an owner path id is set. With owner 7 the entry is
             // valid, while the case before, the same null id with owner 0, fails.
             f.SetFileId(COMN_Guid());
             f.SetOwnerPathId(7);
         },
         true, true, nullptr},
        {"path id 0, checked", [](DBAR_ArchiveFile& f) { f.SetPathId(0); }, true, true, "m_pathId is invalid"},
        {"path id 0, not checked", [](DBAR_ArchiveFile& f) { f.SetPathId(0); }, true, false, nullptr},
        {"no creation time, checked", [](DBAR_ArchiveFile& f) { f.SetCreationDateWhenArchive(RWTime(0UL)); }, true,
         false, "m_creationDateWhenArchive is invalid"},
        {"no creation time, not checked", [](DBAR_ArchiveFile& f) { f.SetCreationDateWhenArchive(RWTime(0UL)); }, false,
         true, nullptr},
    };
    for (const Case& c : cases) {
        // Emptied for each case, because the count of line ends below must cover this case alone.
        testsupport::WriteFile(logFile, "");
        DBAR_ArchiveFile file = Entry(Id(1), L"a.pdf", 10, 5);
        c.change(file);
        bool valid = file.IsValid(c.checkCreation, c.checkPathId);
        std::string log = Log();
        EXPECT_EQ(valid, c.line == nullptr) << c.name;
        // Counting line ends catches a second failure line, which the search for the expected text
        // would let pass.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.line == nullptr ? 0 : 1) << c.name << "\n" << log;
        if (c.line != nullptr) {
            EXPECT_NE(log.find(c.line), std::string::npos) << c.name << "\n" << log;
        }
    }

    // Every test runs: a new record fails each field it lacks, each with
    // its line.
    testsupport::WriteFile(logFile, "");
    // Both flags are false, so the creation time and the path id go untested and the six lines
    // below are what remains for a new record.
    EXPECT_FALSE(DBAR_ArchiveFile().IsValid(false, false));
    for (const char* line : {"m_mediumLocation is invalid", "m_bytesWhenArchived is invalid",
                             "m_crcWhenArchived is invalid", "m_modifiedDateWhenArchive is invalid",
                             "m_pathKind is invalid", "file is neither owned nor has a valid id"}) {
        EXPECT_NE(Log().find(line), std::string::npos) << line;
    }
}

// An archive is valid when its own four fields are set and its file list is neither empty nor
// holds an invalid file. The first half changes the list under complete fields, the second half
// leaves the fields unset over a good list.
TEST_F(DBAR_Records, PhysicalArchiveNeedsItsDescriptionAndValidFiles)
{
    DBAR_PhysicalArchive archive;
    archive.SetArchiveId(Id(2));
    archive.SetMediumId(Id(3));
    archive.SetStartLocation(L"DISK0001");
    // Zero is a valid total once it has been set: this archive becomes valid below with 0 bytes,
    // while the bare one, whose total was never set, fails on m_totalBytes.
    archive.SetTotalBytes(0);
    EXPECT_FALSE(archive.IsValid()) << "no files";
    EXPECT_NE(Log().find("m_fileList is empty"), std::string::npos);
    archive.AddFile(Entry(Id(1), L"a.pdf", 10, 5));
    EXPECT_TRUE(archive.IsValid());
    DBAR_ArchiveFile noCreation = Entry(Id(4), L"b.pdf", 10, 6);
    // One bad file is enough. The archive was valid with a.pdf alone and turns invalid when this
    // entry joins it.
    noCreation.SetCreationDateWhenArchive(RWTime(0UL));
    archive.AddFile(noCreation);
    EXPECT_FALSE(archive.IsValid()) << "files are checked with their creation time";
    EXPECT_NE(Log().find("m_fileList is not valid"), std::string::npos);

    DBAR_PhysicalArchive bare;
    // The good file keeps the list out of the failure, so it comes from the unset fields.
    bare.AddFile(Entry(Id(1), L"a.pdf", 10, 5));
    // Without this the lines of the first archive would still be in the log during the search
    // below.
    testsupport::WriteFile(logFile, "");
    EXPECT_FALSE(bare.IsValid());
    for (const char* line :
         {"m_archiveId is invalid", "m_mediumId is invalid", "m_startlocation is invalid", "m_totalBytes is invalid"}) {
        EXPECT_NE(Log().find(line), std::string::npos) << line;
    }
}

TEST_F(DBAR_Records, NewRecordsHoldTheirDefaults)
{
    DBAR_Medium medium;
    EXPECT_EQ(medium.GetBlockSize(), 16384u);
    EXPECT_FALSE(medium.IsFreeBytesValid());
    DBAR_ArchiveFile file;
    EXPECT_FALSE(file.IsBytesWhenArchivedValid());
    EXPECT_FALSE(file.IsCrcWhenArchivedValid());
    // Must stand before the call it watches. Reading a size that was never set still returns 0,
    // but raises one diagnostic report naming the flag that was false.
    testsupport::DiagFailureRecorder reports;
    EXPECT_EQ(file.GetPrimaryDataSize(), 0u);
    ASSERT_EQ(reports.Reports().size(), 1u);
    EXPECT_EQ(reports.Reports()[0].expression, L"m_isPrimaryDataSizeWhenArchivedValid");
    // Taken before the error is made, so the error's time cannot be earlier. The comparison allows
    // equality because both may fall in the same second.
    RWTime before = RWTime::now();
    DBAR_MediumIOError error;
    EXPECT_GE(error.GetTime().seconds(), before.seconds()) << "an error report is made now";
}

TEST_F(DBAR_Records, PhysicalArchivesIterateInGuidOrderAndFilesInTheOrderAdded)
{
    // Memory order and GUID order differ: the first four bytes are a
    // little-endian number, the last eight compare byte by byte.
    std::vector<COMN_Guid> added = {Id(0x10, 0x02), Id(0x10, 0x01), Id(0x10, 0x01, 0x20), Id(0x10, 0x01, 0x05),
                                    Id(0x10)};
    DBAR_LogicalArchive archive;
    for (const COMN_Guid& id : added) {
        archive.AddPhysicalArchive(id);
    }
    // The bytes 00 01 read as a little-endian number give 256, and FF 00 give 255. So firstLower
    // must come out first, although a plain comparison of bytes would put 00 before FF. The bytes
    // not listed are zero.
    unsigned char firstHigher[16] = {0x00, 0x01};  // 0x00000100 in the first field
    unsigned char firstLower[16] = {0xFF, 0x00};   // 0x000000FF
    archive.AddPhysicalArchive(COMN_Guid(firstHigher, 16));
    archive.AddPhysicalArchive(COMN_Guid(firstLower, 16));

    // Iteration keeps its position inside the archive, so it is set to the start before the loop,
    // which ends when GetNextPhysicalArchive answers false.
    archive.ResetIteration();
    std::vector<COMN_Guid> order;
    DBAR_PhysicalArchive* physical = nullptr;
    while (archive.GetNextPhysicalArchive(&physical)) {
        order.push_back(physical->GetArchiveId());
    }
    std::vector<COMN_Guid> expected = {COMN_Guid(firstLower, 16),
                                       COMN_Guid(firstHigher, 16),
                                       Id(0x10, 0x01, 0x05),
                                       Id(0x10, 0x01),
                                       Id(0x10, 0x01, 0x20),
                                       Id(0x10, 0x02),
                                       Id(0x10)};
    // Stops the test on a different length, since the loop below indexes both lists by the same
    // number.
    ASSERT_EQ(order.size(), expected.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(order[i], expected[i]) << i;
    }

    // The two files make the next step visible: adding the same id again leaves an archive with 0
    // files, and the number of archives stays at seven. The count is read through a new lookup,
    // not through this reference.
    DBAR_PhysicalArchive& first = archive.GetPhysicalArchive(Id(0x10, 0x02));
    first.AddFile(Entry(Id(1), L"b", 1, 2));
    first.AddFile(Entry(Id(1), L"a", 1, 1));
    archive.AddPhysicalArchive(Id(0x10, 0x02));
    EXPECT_EQ(archive.GetPhysicalArchive(Id(0x10, 0x02)).GetFileCount(), 0u) << "added again: one empty archive";
    EXPECT_EQ(archive.GetPhysicalArchiveCount(), expected.size());

    // Asking for an id the logical archive does not hold adds an archive under that id instead of
    // failing.
    DBAR_PhysicalArchive& created = archive.GetPhysicalArchive(Id(0x33));
    EXPECT_EQ(created.GetArchiveId(), Id(0x33)) << "an archive made on demand carries its id";
    created.AddFile(Entry(Id(1), L"second", 1, 2));
    created.AddFile(Entry(Id(1), L"first", 1, 1));
    // Copied while the list holds two files. The third goes to the original alone, so the copy
    // still counts 2 and iterates "second" before "first", sorted neither by name nor by path id.
    DBAR_PhysicalArchive copy = created;
    created.AddFile(Entry(Id(1), L"third", 1, 3));
    EXPECT_EQ(copy.GetFileCount(), 2u) << "a copy has its own list";
    copy.ResetIteration();
    DBAR_ArchiveFile* file = nullptr;
    std::vector<std::wstring> paths;
    while (copy.GetNextFile(&file)) {
        paths.push_back(file->GetUncPath().std());
    }
    EXPECT_EQ(paths, (std::vector<std::wstring>{L"\\\\FILER\\jobs\\second", L"\\\\FILER\\jobs\\first"}));
}

// A text of the wrong length throws and logs the text it refused, while one of the right length
// that does not decode returns false and logs nothing. Callers therefore have two kinds of failure
// to handle.
TEST_F(DBAR_Records, IdTextsParseOrFailWithTheirLine)
{
    struct Case {
        const char* prefix;
        std::function<bool(const char*)> parse;
    };
    DBAR_ArchiveFile file;
    DBAR_Medium medium;
    DBAR_PhysicalArchiveInfo info;
    // The lambdas hold the records by reference, so what they parse can be read from the records
    // after the loop.
    Case cases[] = {
        {"Invalid file id: '", [&](const char* t) { return file.SetFileIdFromText(t); }},
        {"Invalid medium ID: '", [&](const char* t) { return medium.SetMediumIdFromText(t); }},
        {"Invalid archive id: '", [&](const char* t) { return info.SetArchiveIdFromText(t); }},
        {"Invalid medium ID: '", [&](const char* t) { return info.SetMediumIdFromText(t); }},
    };
    std::string good = Id(7).ToAscii85String();
    for (const Case& c : cases) {
        testsupport::WriteFile(logFile, "");
        EXPECT_TRUE(c.parse(good.c_str()));
        EXPECT_THROW(c.parse("0123456789012345678"), COMN_Exception) << "19 characters";
        EXPECT_NE(Log().find(std::string(c.prefix) + "0123456789012345678'"), std::string::npos) << Log();
        testsupport::WriteFile(logFile, "");
        EXPECT_FALSE(c.parse("vvvvvvvvvvvvvvvvvvvv")) << "20 characters that are no ASCII85";
        EXPECT_EQ(Log(), "") << "a false result logs nothing";
    }
    // The good text was parsed first and two bad ones after it, so these checks also show that
    // neither failure overwrites the id already held.
    EXPECT_EQ(file.GetFileId(), Id(7));
    EXPECT_EQ(medium.GetMediumId(), Id(7));
    EXPECT_EQ(info.GetArchiveId(), Id(7));
    EXPECT_EQ(info.GetMediumId(), Id(7));
}

// The table is checked against its name prefix and the number range 1055000 to 1055999. Two codes
// are also written out as numbers, so that renumbering a constant fails here even when the table
// still agrees with itself.
TEST(DBAR_Messages, TheTableHoldsTheArchiveCataloguesCodes)
{
    testsupport::ExpectMessageTable(DBAR_Messages(), "DBAR_MSG_", 1055000, 1055999);
    testsupport::ExpectPinnedRows(
        DBAR_Messages(), {
                             {DBAR_MSG_MEDIUM_NOT_FOUND, 1055000, "DBAR_MSG_MEDIUM_NOT_FOUND"},
                             {DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND, 1055002, "DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND"},
                         });
}

}  // namespace
