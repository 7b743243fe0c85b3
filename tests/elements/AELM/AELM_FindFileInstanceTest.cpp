// The copy finder over archived copies in a SQLite catalogue and scripted
// medium answers: which copy is chosen, what the pools say, black lists,
// the cache of medium states and the answer given again.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_SaveSet.h"
#include "CopyFinderTest.h"
#include "FLSY/FLSY_FileInfo.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "locations/EDSK_DiskLocation.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

using copyfindertest::Id;

namespace {

// Adds fixed ids and a black list to the shared catalogue fixture. GoogleTest builds a new fixture
// for each test, so black-listed places do not carry over from one test to the next.
class CopyFinder : public copyfindertest::CopyFinderTest {
protected:
    const COMN_Guid fileId = Id(0x01);
    const COMN_Guid tape = Id(0x10);
    const COMN_Guid disk = Id(0x11);
    const COMN_Guid tapeA = Id(0x12);
    const COMN_Guid tapeB = Id(0x13);
    // Handed to the finders by pointer, so what a test adds here is seen by the finders it
    // creates.
    AELM_BlackList::Ptr blackList{new AELM_BlackList};
};

// Pairs the answer code with the medium's state. In these tests code 4 is a copy found, 3 a copy
// found while a required pool has none, 0 no usable copy and 1 an online file that differs from
// the archived one; the states are listed in the medium state table test.
AELM_CopyResult Result(AELM_CopyCode code, AELM_MediumState state) { return AELM_CopyResult{code, state}; }

}  // namespace

TEST_P(CopyFinder, TheBestMediumWinsAndItsCopyGoesIntoTheFile)
{
    // The tape holds the newer archive (3 against 2), yet the disk's copy is taken: its medium is
    // permanently mounted, state 10, and the tape reaches 9. Among copies of the same version the
    // medium's state counts before the archive's age.
    Medium(tape, L"T0001", L"TAPES");
    Medium(disk, L"\\\\FILER\\arch1\\", L"\\\\FILER\\arch1\\").permanentlyMounted = true;
    Copy(Id(0x21), tape, 3, fileId, 5, L"J\\a.pdf", 0xC0FFEE, L"003 100", L"003 2");
    Copy(Id(0x22), disk, 2, fileId, 5, L"J\\a.pdf", 0xC0FFEE, L"001 J\\1", L"001 a.pdf");
    AELM_ArchiveFileInstance file = File(fileId, 5);
    AELM_FindFileInstance finder(blackList);
    EXPECT_EQ(finder.FindLatestCopy(file, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 10));
    EXPECT_EQ(file.GetPhysicalArchiveId(), Id(0x22));
    ASSERT_NE(file.GetLocation().Get(), nullptr);
    EXPECT_EQ(file.GetLocation()->toString(), L"a.pdf");
    EXPECT_EQ(file.fileSize(), 102u);
    EXPECT_EQ(file.crcWhenArchived(), 0xC0FFEEu);
    EXPECT_EQ(finder.GetMediumName(), L"\\\\FILER\\arch1\\");

    // Asked again without Reset: the same answer, the file untouched.
    file.setFileSize(1);
    EXPECT_EQ(finder.FindLatestCopy(file, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 10));
    EXPECT_EQ(file.fileSize(), 1u);
    EXPECT_EQ(queries.asked[tape], 1) << "each medium is classified once per finder";
    EXPECT_EQ(queries.asked[disk], 1);
}

TEST_P(CopyFinder, AmongOfflineCopiesTheEarliestPreferredPoolWinsWhateverTheRowOrder)
{
    // Both media are offline and so equal in state 5, which leaves the pool order to decide. An
    // offline copy is still reported as found, with code 4.
    Medium(tapeA, L"A1", L"A").online = false;
    Medium(tapeB, L"B1", L"B").online = false;
    // The two passes swap which pool has the newer archive. A wins both times because it stands
    // first in the list of pools, so preference comes before age here.
    for (bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "A newer" : "B newer");
        // Each pass has its own file id and name, so that the copies of the first pass do not take
        // part in the second.
        const COMN_Guid id = Id(aFirst ? 0x02 : 0x03);
        const std::wstring name = aFirst ? L"b.pdf" : L"c.pdf";
        Copy(Id(aFirst ? 0x31 : 0x33), tapeA, aFirst ? 5 : 4, id, 6, L"J\\" + name, 7, L"003 1", L"003 2");
        Copy(Id(aFirst ? 0x32 : 0x34), tapeB, aFirst ? 4 : 5, id, 6, L"J\\" + name, 7, L"003 1", L"003 2");
        AELM_ArchiveFileInstance file = File(id, 6, name);
        AELM_FindFileInstance finder(blackList);
        EXPECT_EQ(finder.FindLatestCopy(file, {L"A", L"B"}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 5));
        EXPECT_EQ(finder.GetChosenCopy().mediumId, tapeA);
    }
}

TEST_P(CopyFinder, PoolRequirementsOfTheModes)
{
    Medium(tapeA, L"A1", L"A");
    Medium(tapeB, L"B1", L"B");
    Copy(Id(0x41), tapeA, 3, fileId, 5, L"J\\a.pdf", 9, L"003 1", L"003 2");
    AELM_FindFileInstance finder(blackList);
    AELM_ArchiveFileInstance file = File(fileId, 5);
    // Pool A has a copy and B has none. The copy in A is still chosen, but the code drops from 4
    // to 3 and the pool left uncovered is named.
    EXPECT_EQ(finder.FindLatestCopy(file, {L"A", L"B"}, AELM_FindFileInstance::kModeEveryPool), Result(3, 9));
    EXPECT_EQ(finder.GetChosenCopy().uncoveredPools, std::vector<std::wstring>{L"B"});

    Copy(Id(0x42), tapeB, 2, fileId, 5, L"J\\a.pdf", 9, L"003 1", L"003 2");
    // Without Reset the finder would repeat its earlier answer and miss the copy just added in
    // pool B.
    finder.Reset();
    EXPECT_EQ(finder.FindLatestCopy(file, {L"A", L"B"}, AELM_FindFileInstance::kModeEveryPool), Result(4, 9));

    // The version of the file instance: copies of other versions do not count.
    uint32_t mask = 0;
    finder.Reset();
    // Bit n of the mask stands for the nth pool of the last list, counted from 0. X has no copy, B
    // sets bit 1 and A bit 2: 2 + 4 = 6. The mask covers B although the search itself asks for A
    // alone.
    EXPECT_EQ(finder.FindCopyOfVersion(file, {L"A"}, AELM_FindFileInstance::kModeAnyCopy, {L"X", L"B", L"A"}, mask),
              Result(4, 9));
    EXPECT_EQ(mask, 0x6u);
    EXPECT_EQ(file.GetArchiveStatus(), 2);
}

TEST_P(CopyFinder, OnlyCopiesOfTheLatestVersionCountAndUnusableOnesGiveNoCode)
{
    Medium(tape, L"T0001", L"TAPES").deallocated = true;
    Medium(tapeA, L"A1", L"A");
    // The newest archive holds the changed version (CRC 2) on a recycled
    // medium; the older one the previous version on a usable tape.
    Copy(Id(0x51), tape, 9, fileId, 5, L"J\\a.pdf", 2, L"003 1", L"003 2", 9);
    Copy(Id(0x52), tapeA, 1, fileId, 5, L"J\\a.pdf", 1, L"003 1", L"003 2", 8);
    AELM_ArchiveFileInstance file = File(fileId, 5);
    AELM_FindFileInstance finder(blackList);
    // The usable tape must not be offered, as it holds an outdated version. The answer carries the
    // state of the recycled medium, and the file still receives the checksum of the latest
    // version, so a caller can tell which version is out of reach.
    EXPECT_EQ(finder.FindLatestCopy(file, {}, AELM_FindFileInstance::kModeAnyCopy), Result(0, 3));
    EXPECT_EQ(file.crcWhenArchived(), 2u);
    EXPECT_TRUE(file.GetPhysicalArchiveId().IsNull()) << "no usable copy: the file keeps no archive";
    EXPECT_EQ(finder.GetMediumName(), L"T0001");

    // A medium the factories reject is state 1 and is not asked again.
    const COMN_Guid rejected = Id(0x14);
    Medium(rejected, L"R1", L"R").rejectWith = ARCH_MSG_UNKNOWN_MEDIUM;
    const COMN_Guid other = Id(0x04);
    Copy(Id(0x53), rejected, 3, other, 7, L"J\\d.pdf", 4, L"003 1", L"003 2");
    AELM_ArchiveFileInstance second = File(other, 7, L"d.pdf");
    // Reset clears the answer but keeps the medium states, so the second search reaches the same
    // result without asking about the medium again. The count of 1 below proves it.
    finder.Reset();
    EXPECT_EQ(finder.FindLatestCopy(second, {}, AELM_FindFileInstance::kModeAnyCopy), Result(0, 1));
    finder.Reset();
    EXPECT_EQ(finder.FindLatestCopy(second, {}, AELM_FindFileInstance::kModeAnyCopy), Result(0, 1));
    EXPECT_EQ(queries.asked[rejected], 1);

    // Any other failure of the factories is not the finder's to hide.
    queries.media[tapeA].rejectWith = 1054999;
    // A new finder has no remembered states and therefore has to ask about both media itself. The
    // unknown medium becomes state 1, while the other error number passes through as an exception.
    AELM_FindFileInstance fresh(blackList);
    EXPECT_THROW(fresh.GetMediumState(tapeA, false), COMN_Exception);
    EXPECT_EQ(fresh.GetMediumState(rejected, true), 1u);
}

TEST_P(CopyFinder, TheLatestVersionIsTheLaterArchivesWhenTheClocksWentBackBetweenThem)
{
    // Two archives of one file in the hour Berlin's clocks go through twice:
    // the later one (version 2, on another tape) started at 02:10, the
    // earlier (version 1) at 02:50. A retrieve, alone or read ahead, takes
    // version 2.
    testsupport::ScopedZone zone("Europe/Berlin");
    // The two starts lie 600 seconds either side of this moment: 00:50 UTC reads 02:50 in summer
    // time, 01:10 UTC reads 02:10 in winter time. Sorting by the local reading would make version
    // 1 the latest.
    const time_t t = 1729990800;  // 2024-10-27 01:00:00 UTC: 02:00 in Berlin, the second time
    Medium(tapeA, L"A1", L"A");
    Medium(tapeB, L"B1", L"B");
    // Registers one archive holding a single copy of the file. The file is added before the
    // registration, since AddPhysicalArchive returns a reference into the run and the run is then
    // handed over complete.
    const auto archive = [&](const COMN_Guid& physical, const COMN_Guid& medium, time_t start, uint32_t crc) {
        DBAR_LogicalArchive run;
        run.SetId(COMN_Guid(COMN_Guid::kCreate));
        // RWTime counts seconds from an earlier epoch than Unix time, so the offset is added
        // before the conversion.
        run.SetCreateTime(RWTime(static_cast<unsigned long>(start + RWTime::kUnixEpoch)));
        DBAR_PhysicalArchive& added = AddPhysicalArchive(run, physical, medium);
        DBAR_ArchiveFile copy = dbartest::Entry(fileId, L"J\\a.pdf", 10, 5);
        copy.SetCrcWhenArchived(crc);
        copy.SetModifiedDateWhenArchive(RWTime(static_cast<unsigned long>(start - 60 + RWTime::kUnixEpoch)));
        added.AddFile(copy);
        DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(0x7A)), L"Job", run);
    };
    archive(Id(0x81), tapeA, t - 600, 1);
    archive(Id(0x82), tapeB, t + 600, 2);
    // Searching alone and reading ahead are checked separately, so that the order of the archives
    // is right on both ways to the answer. Each pass uses a new finder, as a kept answer would
    // hide a difference.
    for (const bool readAhead : {false, true}) {
        SCOPED_TRACE(readAhead ? "read ahead" : "alone");
        AELM_FindFileInstance finder(blackList);
        if (readAhead) finder.PlanSearches({fileId});
        AELM_ArchiveFileInstance file = File(fileId, 5);
        EXPECT_EQ(finder.FindLatestCopy(file, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 9));
        EXPECT_EQ(file.crcWhenArchived(), 2u);
        EXPECT_EQ(file.GetPhysicalArchiveId(), Id(0x82));
    }
}

TEST_P(CopyFinder, CopiesReadAheadGiveEachFileItsOwnQuerysAnswerOnce)
{
    Medium(tape, L"T0001", L"TAPES").deallocated = true;
    Medium(tapeA, L"A1", L"A");
    Medium(disk, L"\\\\FILER\\arch1\\", L"\\\\FILER\\arch1\\").permanentlyMounted = true;
    const COMN_Guid second = Id(0x02), third = Id(0x03), none = Id(0x04);
    // The first file: the newest copy on the disk, an older one on a tape.
    Copy(Id(0x61), tapeA, 2, fileId, 5, L"J\\a.pdf", 1, L"003 1", L"003 2");
    Copy(Id(0x62), disk, 3, fileId, 5, L"J\\a.pdf", 1, L"001 J\\1", L"001 a.pdf");
    // The second: its latest version only on a recycled medium.
    Copy(Id(0x63), tape, 9, second, 6, L"J\\b.pdf", 2, L"003 1", L"003 2", 9);
    Copy(Id(0x64), tapeA, 1, second, 6, L"J\\b.pdf", 1, L"003 1", L"003 2", 8);
    // The third: two copies on one tape; the later archive wins.
    Copy(Id(0x65), tapeA, 4, third, 7, L"J\\c.pdf", 3, L"003 1", L"003 4");
    Copy(Id(0x66), tapeA, 5, third, 7, L"J\\c.pdf", 3, L"003 1", L"003 5");
    Seed(none, L"J\\d.pdf");
    struct Search {
        COMN_Guid id;
        uint64_t pathId;
        const wchar_t* name;
    } searches[] = {{fileId, 5, L"a.pdf"}, {second, 6, L"b.pdf"}, {third, 7, L"c.pdf"}, {none, 8, L"d.pdf"}};

    // Planned files never searched (one unknown, the null id, and enough
    // others that the last two lie in the next batch) are passed over.
    std::vector<COMN_Guid> plan = {fileId, Id(0x09), second, COMN_Guid()};
    // Fills the plan beyond one batch, so that the ids appended afterwards fall into the following
    // one. The four entries already present count towards the size.
    for (int i = 0; plan.size() < AELM_FindFileInstance::kReadAhead + 8; ++i) {
        // The two counters keep the ids distinct and their bytes between 1 and 200: i = 199 gives
        // 1 and 200, i = 200 gives 2 and 1.
        plan.push_back(Id(0x0B, static_cast<unsigned char>(1 + i / 200), static_cast<unsigned char>(1 + i % 200)));
    }
    plan.insert(plan.end(), {third, none});
    // One finder searches without a plan and supplies the expected answers, the other works from
    // the plan. Any difference between them comes from reading ahead.
    AELM_FindFileInstance alone(blackList);
    AELM_FindFileInstance ahead(blackList);
    ahead.PlanSearches(plan);
    for (const Search& search : searches) {
        SCOPED_TRACE(search.name);
        // Each finder fills its own file object; with a shared one, the values written by one
        // search could hide what the other failed to write.
        AELM_ArchiveFileInstance own = File(search.id, search.pathId, search.name);
        AELM_ArchiveFileInstance read = File(search.id, search.pathId, search.name);
        // Both finders are reset before each file, as otherwise they would answer with the result
        // of the file before.
        alone.Reset();
        ahead.Reset();
        EXPECT_EQ(ahead.FindLatestCopy(read, {L"A"}, AELM_FindFileInstance::kModeAnyCopy),
                  alone.FindLatestCopy(own, {L"A"}, AELM_FindFileInstance::kModeAnyCopy));
        EXPECT_EQ(ahead.GetChosenCopy().physicalArchiveId, alone.GetChosenCopy().physicalArchiveId);
        EXPECT_EQ(read.GetPhysicalArchiveId(), own.GetPhysicalArchiveId());
        EXPECT_EQ(read.crcWhenArchived(), own.crcWhenArchived());
        EXPECT_EQ(read.fileSize(), own.fileSize());
    }

    // What was read ahead served its search: the next one sees a copy made since.
    Copy(Id(0x67), disk, 6, third, 7, L"J\\c.pdf", 3, L"001 J\\1", L"001 c.pdf");
    AELM_ArchiveFileInstance again = File(third, 7, L"c.pdf");
    ahead.Reset();
    EXPECT_EQ(ahead.FindLatestCopy(again, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 10));
    EXPECT_EQ(again.GetPhysicalArchiveId(), Id(0x67));
}

TEST_P(CopyFinder, TheOnlineFileIsComparedAtTheCataloguesSecondAndOnlyTheFileCheckedIsDeleted)
{
    // Archived at 08:00:00 (the catalogue keeps whole seconds); the file on
    // disk is that version, modified at 08:00:00.476.
    Medium(disk, L"D1", L"D").permanentlyMounted = true;
    const std::string local = scratch.file("jobs/J/a.pdf");
    testsupport::WriteFile(local, "archived version");
    // The checksum is taken from the file as just written, so the catalogue entry matches its
    // content and the cases below differ in the modification time alone.
    const uint32_t crc = FLSY_FileInfo(L"\\\\FILER\\jobs\\J\\a.pdf").GetCRC();
    Copy(Id(0x71), disk, 3, fileId, 5, L"J\\a.pdf", crc);
    const ULONGLONG second = LTIM_RwtimeToFiletime(cataloguetest::LocalTime(2024, 1, 10, 8, 0));
    // Converts 100-nanosecond ticks since 1601 to Unix time by taking off the ticks up to 1970,
    // then splits them into seconds and nanoseconds: a remainder of 4760000 becomes 476000000.
    // UTIME_OMIT leaves the access time alone.
    auto setModified = [&](ULONGLONG ticks) {
        const ULONGLONG unixTicks = ticks - 116444736000000000ULL;
        const struct timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(unixTicks / 10000000), static_cast<long>(unixTicks % 10000000) * 100}};
        ASSERT_EQ(::utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
    };
    struct Case {
        const char* name;
        ULONGLONG modified;
        uint32_t code;
    };
    // The fraction is cut off before comparing: 0.476 seconds past still counts as 08:00:00, while
    // 1.476 past falls into 08:00:01 and 0.524 before into 07:59:59, which give code 1 although
    // the content is the same.
    for (const Case& c :
         {Case{"below the second", second + 4760000, 4}, Case{"the same second", second, 4},
          Case{"a second later", second + 14760000, 1}, Case{"a second earlier", second - 5240000, 1}}) {
        SCOPED_TRACE(c.name);
        setModified(c.modified);
        AELM_ArchiveFileInstance file = File(fileId, 5);
        AELM_FindFileInstance finder(blackList);
        EXPECT_EQ(finder.CheckFileAgainstArchive(file, {}, AELM_FindFileInstance::kModeAnyCopy, false, true).code,
                  c.code);
    }

    // Checked and accepted; then a new version is saved in its place, just
    // before the deletion or while it runs: it stays. Unchanged, it goes.
    struct Save {
        const char* name;
        bool beforeDeletion;
    };
    for (const Save& save : {Save{"saved before the deletion", true}, Save{"saved during the deletion", false}}) {
        SCOPED_TRACE(save.name);
        testsupport::WriteFile(local, "archived version");
        // Writing the file sets its modification time to now, so the archived time has to be put
        // back afterwards or the check would not accept the file.
        setModified(second + 4760000);
        AELM_ArchiveFileInstance file = File(fileId, 5);
        AELM_FindFileInstance finder(blackList);
        // Filled by the check and passed on to the deletion, which uses it to recognise the very
        // file that was checked.
        LFIL_CheckedFile checked;
        ASSERT_EQ(
            finder.CheckFileAgainstArchive(file, {}, AELM_FindFileInstance::kModeAnyCopy, false, true, &checked).code,
            4u);
        // Captures nothing so that it can be passed as a plain function pointer; the path travels
        // through the context pointer instead. Steps other than BeforeMove are ignored, so the new
        // version is saved at one defined moment.
        auto saveNewVersion = [](PlatformDeleteStep step, LPCWSTR, void* context) {
            if (step != PlatformDeleteStep::BeforeMove) return;
            const std::string& path = *static_cast<const std::string*>(context);
            // The new version is written beside the old one and renamed over it, so the path then
            // names a different file, not the checked one with new content.
            testsupport::WriteFile(path + ".saving", "new version");
            std::filesystem::rename(path + ".saving", path);
        };
        if (save.beforeDeletion) {
            saveNewVersion(PlatformDeleteStep::BeforeMove, nullptr, const_cast<std::string*>(&local));
        } else {
            PlatformSetDeleteHook(saveNewVersion, const_cast<std::string*>(&local));
        }
        LFIL_NameBeneath name(file.GetPath().c_str());
        ASSERT_TRUE(name.Open(L"\\\\FILER\\jobs\\J"));
        // The path is the same but the file behind it is not, so the deletion reports
        // ERROR_FILE_INVALID and the new version stays.
        EXPECT_EQ(file.DeleteCheckedFile(name, checked), static_cast<uint32_t>(ERROR_FILE_INVALID));
        // The hook is global to the process. Left in place, it would also run in the last part,
        // where an unchanged file has to be deleted.
        PlatformSetDeleteHook(nullptr, nullptr);
        EXPECT_EQ(testsupport::ReadFile(local), "new version");
    }
    // The passes above left the new version on disk, so content and time are restored before the
    // accepted case.
    testsupport::WriteFile(local, "archived version");
    setModified(second + 4760000);
    AELM_ArchiveFileInstance file = File(fileId, 5);
    AELM_FindFileInstance finder(blackList);
    LFIL_CheckedFile checked;
    ASSERT_EQ(finder.CheckFileAgainstArchive(file, {}, AELM_FindFileInstance::kModeAnyCopy, false, true, &checked).code,
              4u);
    LFIL_NameBeneath name(file.GetPath().c_str());
    ASSERT_TRUE(name.Open(L"\\\\FILER\\jobs\\J"));
    EXPECT_EQ(file.DeleteCheckedFile(name, checked), 0u);
    EXPECT_FALSE(std::filesystem::exists(local));
}

TEST_P(CopyFinder, ABlackListedCopyCountsAsAbsentAndTiesGoToAMediumChosenBefore)
{
    Medium(disk, L"D1", L"D").permanentlyMounted = true;
    Copy(Id(0x61), disk, 3, fileId, 5, L"J\\a.pdf", 9, L"001 J\\1", L"001 a.pdf");
    // Save set and file together give the failed place: with the form 001 their paths are joined,
    // and the name is listed for this medium. The location equals that of the copy above, so the
    // finder meets its own copy again.
    AELM_SaveSet failed(Id(0x61), Id(0x62), disk, L"J");
    failed.SetLocation(AMDM_MediumLocation::Create(L"001 J\\1"));
    AELM_ArchiveFileInstance place = File(fileId, 5);
    place.SetLocationFromText(L"001 a.pdf");
    ASSERT_TRUE(blackList->AddFromError(failed, place));

    AELM_ArchiveFileInstance file = File(fileId, 5);
    AELM_FindFileInstance finder(blackList);
    // State 0 rather than 10 shows that the listed copy is left out altogether; the disk itself is
    // not black-listed and stays usable for other files.
    EXPECT_EQ(finder.FindLatestCopy(file, {}, AELM_FindFileInstance::kModeAnyCopy), Result(0, 0));
    EXPECT_TRUE(file.GetPhysicalArchiveId().IsNull());

    // Two equal tapes: the newer archive's copy, unless the other's medium
    // was chosen for an earlier file of the pass.
    Medium(tapeA, L"A1", L"P");
    Medium(tapeB, L"B1", L"P");
    const COMN_Guid second = Id(0x05);
    Copy(Id(0x63), tapeA, 5, second, 8, L"J\\e.pdf", 3, L"003 1", L"003 2");
    Copy(Id(0x64), tapeB, 4, second, 8, L"J\\e.pdf", 3, L"003 1", L"003 2");
    AELM_ArchiveFileInstance e = File(second, 8, L"e.pdf");
    finder.Reset();
    EXPECT_EQ(finder.FindLatestCopy(e, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 9));
    EXPECT_EQ(finder.GetChosenCopy().mediumId, tapeA);
    AELM_FindFileInstance marked(blackList);
    // The second argument marks the medium as chosen, as if an earlier file had been taken from
    // it. With equal states the marked tape then beats the newer archive on tapeA, which keeps a
    // pass on fewer media.
    EXPECT_EQ(marked.GetMediumState(tapeB, true), 9u);
    EXPECT_EQ(marked.FindLatestCopy(e, {}, AELM_FindFileInstance::kModeAnyCopy), Result(4, 9));
    EXPECT_EQ(marked.GetChosenCopy().mediumId, tapeB);
}

TEST_P(CopyFinder, TheMediumStateTableInItsOrder)
{
    struct Case {
        const char* what;
        std::function<void(copyfindertest::ScriptedMedium&)> set;
        uint32_t state;
    };
    // Several rows also set a flag that belongs to a later state, to show that the earlier check
    // wins: decommissioned before recycled, offline before a missing drive. A busy medium is state
    // 7 even when permanently mounted, and a missing drive gives 8 instead of 6 when the library
    // has a free one.
    const Case cases[] = {
        {"decommissioned", [](auto& m) { m.decommissioned = true, m.deallocated = true; }, 2},
        {"recycled", [](auto& m) { m.deallocated = true, m.enabled = false; }, 3},
        {"disabled", [](auto& m) { m.enabled = false, m.online = false; }, 4},
        {"offline", [](auto& m) { m.online = false, m.drive = false; }, 5},
        {"no drive", [](auto& m) { m.drive = false, m.idle = false; }, 6},
        {"no drive yet", [](auto& m) { m.drive = false, m.freeDriveInLibrary = true; }, 8},
        {"busy", [](auto& m) { m.idle = false, m.permanentlyMounted = true; }, 7},
        {"usable", [](auto&) {}, 9},
        {"always mounted", [](auto& m) { m.permanentlyMounted = true; }, 10},
        {"a storage failure", [](auto& m) { m.rejectWith = ARCH_MSG_RSM_ERROR; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copyfindertest::ScriptedMedium medium;
        c.set(medium);
        queries.media[tape] = medium;
        // A finder keeps the states it has learned, and the rows all use the same medium id, so
        // each row needs a new one.
        AELM_FindFileInstance finder(blackList);
        EXPECT_EQ(finder.GetMediumState(tape, false), c.state);
    }
    AELM_BlackList::Ptr whole(new AELM_BlackList);
    whole->AddRange(tape, {0, ~uint64_t(0), 16384});
    // Back to a scripted medium with its defaults, which the usable row rates 9, so the state 2
    // below can come from the black list alone.
    queries.media[tape] = copyfindertest::ScriptedMedium();
    AELM_FindFileInstance finder(whole);
    EXPECT_EQ(finder.GetMediumState(tape, false), 2u) << "a medium black-listed whole";
}

// Tests written with TEST_P run only through such an instantiation; a further backend would be
// added to the list of values here.
INSTANTIATE_TEST_SUITE_P(Backends, CopyFinder, testing::Values(DBIF_Backend::SQLite), dbartest::BackendName);
