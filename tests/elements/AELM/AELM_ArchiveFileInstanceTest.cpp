// File instances on a scratch share with a catalogue of their own: access
// checks, deletion after archiving and the online and archive state they
// record.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_ArchiveFileInstance.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "win32/Windows.h"

using dbartest::Id;

namespace {

// FILER's share jobs in the scratch folder; its share dead has no folder
// and its share mnt is marked as a mount point with nothing mounted.
class FileInstance : public dbartest::ArchiveCatalogueTest {
protected:
    const COMN_Guid fileId = Id(0x01);

    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        std::filesystem::create_directories(scratch.file("jobs/J"));
        std::filesystem::create_directories(scratch.file("mnt/J"));
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""},
                                        {L"dead", scratch.file("dead"), L""},
                                        {L"mnt", scratch.file("mnt"), L""}};
        table.details[L"FILER"].mountPoints = {L"MNT"};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        SeedRegisteredFile(fileId, L"J\\a.pdf");
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    AELM_ArchiveFileInstance Instance(const std::wstring& path, bool isFile = true) const
    {
        return AELM_ArchiveFileInstance(path, isFile, 11, fileId, AELM_ArchiveFileInstance::kUnknown, path);
    }
    // The registered file's state and archive state, as the backend's own client reads them.
    std::string States() const { return db->ClientQuery("SELECT filestatecd, archivestatecd FROM dbcs_regfile"); }

    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_P(FileInstance, DeletingFilesAndFolders)
{
    testsupport::WriteFile(scratch.file("jobs/J/a.pdf"), "pdf");
    AELM_ArchiveFileInstance file = Instance(L"\\\\FILER\\jobs\\J\\a.pdf");
    EXPECT_EQ(file.DeleteOnlineFile(), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("jobs/J/a.pdf")));
    EXPECT_EQ(States(), "1|0") << "offline";

    db->Execute("UPDATE dbcs_regfile SET filestatecd = 0");
    AELM_ArchiveFileInstance gone = Instance(L"\\\\FILER\\jobs\\J\\gone", false);
    EXPECT_EQ(gone.DeleteOnlineFile(), 0u) << "a folder that is gone counts as deleted";
    EXPECT_EQ(gone.GetOnlineStatus(), AELM_ArchiveFileInstance::kOffline);
    EXPECT_EQ(States(), "1|0");

    std::filesystem::create_directories(scratch.file("jobs/J/full"));
    testsupport::WriteFile(scratch.file("jobs/J/full/x"), "x");
    AELM_ArchiveFileInstance full = Instance(L"\\\\FILER\\jobs\\J\\full", false);
    try {
        full.DeleteOnlineFile();
        ADD_FAILURE() << "a folder with files is not removed";
    } catch (const COMN_Win32Exception& exception) {
        EXPECT_EQ(exception.GetCode(), ERROR_DIR_NOT_EMPTY);
    }
    EXPECT_NE(Log().find(" W "), std::string::npos) << "a warning, not an error: " << Log();
    EXPECT_NE(Log().find("Failed to delete file '\\\\FILER\\jobs\\J\\full' - "), std::string::npos);

    std::filesystem::create_directories(scratch.file("jobs/J/guarded"));
    ASSERT_TRUE(SetFileAttributesW(L"\\\\FILER\\jobs\\J\\guarded", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Named as a file by the parser: the check finds a folder.
    AELM_ArchiveFileInstance guarded = Instance(L"\\\\FILER\\jobs\\J\\guarded", true);
    EXPECT_EQ(guarded.DeleteOnlineFile(), 0u);
    EXPECT_TRUE(guarded.isFolder());
    EXPECT_FALSE(std::filesystem::exists(scratch.file("jobs/J/guarded")));
}

TEST_P(FileInstance, PathsThatClimbOrDependOnTheCurrentFolderAreRefused)
{
    std::filesystem::create_directories(scratch.file("jobs/J/sub"));
    testsupport::WriteFile(scratch.file("jobs/J/keep.pdf"), "keep");
    for (const wchar_t* path : {L"\\\\FILER\\jobs\\J\\sub\\..\\keep.pdf", L"\\\\FILER\\jobs\\J\\.\\keep.pdf",
                                L"J\\keep.pdf", L"C:keep.pdf"}) {
        AELM_ArchiveFileInstance file = Instance(path);
        try {
            file.DeleteOnlineFile();
            ADD_FAILURE() << PlatformWideToUtf8(path);
        } catch (const COMN_Win32Exception& exception) {
            EXPECT_EQ(exception.GetCode(), ERROR_INVALID_NAME);
        }
    }
    EXPECT_TRUE(std::filesystem::exists(scratch.file("jobs/J/keep.pdf")));
    EXPECT_EQ(States(), "0|0");
}

// A share that is down, or a folder on the way that cannot be examined (a
// link that loops), says nothing about its files: nothing is deleted and
// the catalogue keeps the file online.
TEST_P(FileInstance, ADeadShareLeavesTheFileAsItIs)
{
    testsupport::WriteFile(scratch.file("mnt/J/a.pdf"), "under the mount point");
    std::filesystem::create_directory_symlink("loop", scratch.file("jobs/J/loop"));
    const struct {
        const wchar_t* path;
        uint32_t error;
    } cases[] = {
        {L"\\\\FILER\\mnt\\J\\a.pdf", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\dead\\J\\a.pdf", ERROR_BAD_NETPATH},
        {L"\\\\FILER\\jobs\\J\\loop\\a.pdf", 0},
    };
    for (const auto& c : cases) {
        AELM_ArchiveFileInstance file = Instance(c.path);
        const uint32_t error = file.DeleteOnlineFile();
        EXPECT_NE(error, 0u) << PlatformWideToUtf8(c.path);
        if (c.error != 0) {
            EXPECT_EQ(error, c.error) << PlatformWideToUtf8(c.path);
        }
        file.UpdateOnlineStatus(true);
        EXPECT_EQ(file.GetOnlineStatus(), AELM_ArchiveFileInstance::kInaccessible) << PlatformWideToUtf8(c.path);
    }
    EXPECT_TRUE(std::filesystem::exists(scratch.file("mnt/J/a.pdf")));
    EXPECT_EQ(States(), "0|0");
    EXPECT_NE(Log().find("Unable to determine true online status, file inaccessible. Error 53"), std::string::npos)
        << Log();
}

namespace {
uint64_t Ticks(const FILETIME& time) { return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime; }
}  // namespace

// A restore's reading of the file it put in place stands for the next
// refresh only; the one after reads the file again.
TEST_P(FileInstance, TheInformationARestoreReadStandsForOneRefresh)
{
    const std::string path = scratch.file("jobs/J/a.pdf");
    testsupport::WriteFile(path, "0123456789");
    AELM_ArchiveFileInstance file = Instance(L"\\\\FILER\\jobs\\J\\a.pdf");
    const FILETIME before = file.GetModifiedFileTime();
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    file.KeepRestoredInfo();
    file.RefreshFileInfo();
    FILETIME now = file.GetModifiedFileTime();
    EXPECT_EQ(Ticks(now), Ticks(before)) << "kept as read";
    file.RefreshFileInfo();
    now = file.GetModifiedFileTime();
    EXPECT_NE(Ticks(now), Ticks(before)) << "read again";
}

TEST_P(FileInstance, OnlineAndArchiveStateReachTheCatalogueInItsCoding)
{
    testsupport::WriteFile(scratch.file("jobs/J/a.pdf"), "0123456789");
    AELM_ArchiveFileInstance file = Instance(L"\\\\FILER\\jobs\\J\\a.pdf");
    file.setModifiedDateWhenArchived(dbartest::LocalTime(2024, 3, 1, 12, 0));
    file.UpdateArchiveOnlineStatus();
    EXPECT_EQ(States(), "0|1") << "archived is the catalogue's 1";
    EXPECT_EQ(db->ClientQuery("SELECT filelastmoddtm, filesize FROM dbcs_regfile"), "2024-03-01 12:00:00|10");
    file.UpdateOnlineArchiveStatus(false);
    EXPECT_EQ(file.GetArchiveStatus(), 1) << "an archived file whose change is not known";
    EXPECT_EQ(States(), "0|2");

    AELM_ArchiveFileInstance copyOnly(true, AELM_ArchiveFileInstance::kCopyOnly);
    copyOnly.InitFromCatalogue(fileId, 11, L"\\\\FILER\\jobs\\J\\missing.pdf", true);
    copyOnly.UpdateOnlineStatus(true);
    EXPECT_EQ(copyOnly.GetOnlineStatus(), AELM_ArchiveFileInstance::kOffline);
    EXPECT_EQ(States(), "0|2") << "a copy's catalogue state is never written";
    file.UpdateOnlineStatus(true);
    EXPECT_EQ(file.GetOnlineStatus(), AELM_ArchiveFileInstance::kOnline) << "found; the recorded 2 stays";
}

TEST_P(FileInstance, ArchiveInformationComesFromTheCatalogue)
{
    AELM_ArchiveFileInstance file = Instance(L"\\\\FILER\\jobs\\J\\a.pdf");
    file.setPhysicalArchiveId(Id(0x61));
    try {
        file.GetArchiveTime();
        ADD_FAILURE() << "an archive the catalogue does not hold";
    } catch (const COMN_Exception& exception) {
        EXPECT_EQ(exception.GetCode(), static_cast<int32_t>(ARCH_MSG_UNRECOVERABLE));
    }
    EXPECT_NE(Log().find("Invalid archive ID = " + Id(0x61).ToAscii85String()), std::string::npos) << Log();
    EXPECT_NE(Log().find("Failed to get up-to-date archive info."), std::string::npos);

    RegisterMedium(Id(0x70), 1ull << 30);
    DBAR_LogicalArchive archive;
    archive.SetId(Id(0x50));
    archive.SetCreateTime(dbartest::LocalTime(2024, 1, 15, 10, 0));
    AddPhysicalArchive(archive, Id(0x61), Id(0x70));
    DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(0x40)), L"Job 1", archive);
    EXPECT_EQ(file.GetArchivedJacketName(), RWWString(L"Job 1"));
    EXPECT_EQ(file.GetArchivedJacketId(), Id(0x40));
    EXPECT_EQ(file.GetArchiveTime(), dbartest::LocalTime(2024, 1, 15, 10, 0));
}

// The archived path stays what it was made with whatever the access path
// becomes (an instance keeps one copy of a path that is both), in copies
// too; a file read back from the catalogue has one path for both.
TEST(FileInstancePaths, TheArchivedPathStaysAsTheAccessPathMoves)
{
    const std::wstring a = L"\\\\FILER\\jobs\\J\\a.pdf";
    const std::wstring b = L"\\\\FILER\\work\\1\\a.pdf";
    const std::wstring c = L"/tmp/restore/a.pdf";
    struct Case {
        std::wstring archived;
        std::wstring access;
        std::vector<std::wstring> moves;  // SetPath, in turn
    };
    const std::vector<Case> cases = {
        {a, a, {}}, {a, a, {b}}, {a, a, {b, a}}, {a, a, {b, c}}, {a, a, {a}},
        {a, b, {}}, {a, b, {a}}, {a, b, {c}},    {a, b, {a, c}}, {L"", L"", {b}},
    };
    for (const Case& each : cases) {
        AELM_ArchiveFileInstance file(each.archived, true, 11, Id(0x01), AELM_ArchiveFileInstance::kUnknown,
                                      each.access);
        for (const std::wstring& path : each.moves) {
            const AELM_ArchiveFileInstance before = file;
            file.SetPath(path);
            EXPECT_EQ(before.pathName().std(), each.archived) << "a copy stands alone";
        }
        const std::wstring access = each.moves.empty() ? each.access : each.moves.back();
        const std::string label =
            PlatformWideToUtf8(each.archived + L" / " + each.access) + " moved " + std::to_string(each.moves.size());
        EXPECT_EQ(file.pathName().std(), each.archived) << label;
        EXPECT_EQ(file.GetPath(), access) << label;
        EXPECT_TRUE(file.PathNameIs(each.archived)) << label;
        EXPECT_EQ(file.PathNameIs(access), access == each.archived) << label << ": the access path is not the archived";
        const AELM_ArchiveFileInstance copied = file;
        AELM_ArchiveFileInstance source = file;
        const AELM_ArchiveFileInstance moved(std::move(source));
        for (const AELM_ArchiveFileInstance* other : {&copied, &moved}) {
            EXPECT_EQ(other->pathName().std(), each.archived) << label;
            EXPECT_EQ(other->GetPath(), access) << label;
        }
        file.InitFromCatalogue(Id(0x02), 12, c, true);
        EXPECT_EQ(file.pathName().std(), c) << label;
        EXPECT_EQ(file.GetPath(), c) << label;
        file.SetPath(a);
        EXPECT_EQ(file.pathName().std(), c) << label;
    }
}

// The files found in an owned folder: chained to it newest first, each
// knowing its owner's path id (or the one it was given), the chain undone
// link by link; copies keep their own links.
TEST(FileInstanceOwners, OwnedFilesChainToTheirFolderAndLetGo)
{
    using Ptr = AELM_ArchiveFileInstance::Ptr;
    Ptr folder(new AELM_ArchiveFileInstance(L"/j/F", false, 40, Id(0x10), AELM_ArchiveFileInstance::kUnknown, L"/j/F"));
    std::vector<Ptr> files;
    for (uint64_t k = 0; k < 3; ++k) {
        const std::wstring path = L"/j/F/" + std::to_wstring(k);
        files.emplace_back(
            new AELM_ArchiveFileInstance(path, true, 41 + k, Id(0x11), AELM_ArchiveFileInstance::kUnknown, path));
        EXPECT_FALSE(files.back()->HasOwner());
        EXPECT_EQ(files.back()->GetOwnerPathId(), 0u);
        files.back()->SetOwner(folder);
        folder->InsertOwnedFile(files.back());
    }
    const AELM_ArchiveFileInstance copied = *files[1];
    std::vector<uint64_t> chain;
    for (Ptr at = folder->GetNextOwned(); at.Get() != nullptr; at = at->GetNextOwned())
        chain.push_back(at->GetPathId());
    EXPECT_EQ(chain, (std::vector<uint64_t>{43, 42, 41}));
    for (const Ptr& file : files) {
        EXPECT_TRUE(file->HasOwner());
        EXPECT_EQ(file->GetOwnerPathId(), 40u);
    }
    folder->ReleaseOwnedFiles();
    EXPECT_EQ(folder->GetNextOwned().Get(), nullptr);
    for (const Ptr& file : files) {
        EXPECT_EQ(file->GetNextOwned().Get(), nullptr);
        EXPECT_EQ(file->GetOwnerPathId(), 40u) << "the owner stays known";
    }
    EXPECT_EQ(copied.GetNextOwned().Get(), files[0].Get()) << "a copy keeps its own link";
    files[2]->SetOwner(Ptr());
    files[2]->SetOwnerPathId(77);
    EXPECT_EQ(files[2]->GetOwnerPathId(), 77u);
    files[2]->SetOwnerPathId(0);
    EXPECT_FALSE(files[2]->HasOwner());
    for (const Ptr& file : files)
        file->SetOwner(Ptr());
}

// The pools copy instances and take over the ones only the parser held: a
// copy or a moved-to instance has no owner but its new pointer, and
// assigning instances leaves each one's owners as they were. Where a copy
// of the file lies (its archive and place) and what was recorded of it
// then (times and CRC) go with each copy, apart.
TEST(FileInstanceOwners, CopiesAndTakenOverInstancesAreOwnedApart)
{
    using Ptr = AELM_ArchiveFileInstance::Ptr;
    Ptr parsed(new AELM_ArchiveFileInstance(L"/j/a", true, 7, Id(0x12), AELM_ArchiveFileInstance::kUnknown, L"/j/a"));
    EXPECT_TRUE(parsed->GetPhysicalArchiveId().IsNull());
    EXPECT_EQ(parsed->GetLocation().Get(), nullptr);
    EXPECT_FALSE(parsed->HasCrc());
    Ptr held(parsed);
    Ptr copied(new AELM_ArchiveFileInstance(*parsed));
    EXPECT_TRUE(copied.IsSoleOwner());
    parsed->setPhysicalArchiveId(Id(0x13));
    parsed->SetLocationFromText(L"001 J\\1");
    parsed->SetCrc(0xC0FFEEu);
    parsed->setModifiedDateWhenArchived(RWTime(4000000000UL));
    parsed->SetCreationDateWhenArchived(RWTime(3000000000UL));
    *copied = *held;
    EXPECT_TRUE(copied.IsSoleOwner());
    EXPECT_EQ(copied->GetPhysicalArchiveId(), Id(0x13));
    ASSERT_NE(copied->GetLocation().Get(), nullptr);
    EXPECT_EQ(copied->GetLocation()->ToStoredForm(), L"001 J\\1");
    EXPECT_TRUE(copied->HasCrc());
    EXPECT_EQ(copied->crcWhenArchived(), 0xC0FFEEu);
    EXPECT_EQ(copied->modifiedDateWhenArchived().seconds(), 4000000000UL);
    EXPECT_EQ(copied->GetCreationDateWhenArchived().seconds(), 3000000000UL);
    copied->setPhysicalArchiveId(Id(0x14));
    copied->SetLocation(AMDM_MediumLocation::Ptr());
    copied->SetCrc(1);
    copied->ClearCrc();
    copied->setModifiedDateWhenArchived(RWTime(5UL));
    EXPECT_EQ(parsed->GetPhysicalArchiveId(), Id(0x13));
    ASSERT_NE(parsed->GetLocation().Get(), nullptr);
    EXPECT_EQ(parsed->GetLocation()->ToStoredForm(), L"001 J\\1");
    EXPECT_TRUE(parsed->HasCrc());
    EXPECT_EQ(parsed->crcWhenArchived(), 0xC0FFEEu);
    EXPECT_EQ(parsed->modifiedDateWhenArchived().seconds(), 4000000000UL);
    EXPECT_EQ(copied->GetPhysicalArchiveId(), Id(0x14));
    EXPECT_EQ(copied->GetLocation().Get(), nullptr);
    EXPECT_FALSE(copied->HasCrc());
    EXPECT_FALSE(parsed.IsSoleOwner());
    held = Ptr();
    ASSERT_TRUE(parsed.IsSoleOwner());
    Ptr taken(new AELM_ArchiveFileInstance(std::move(*parsed)));
    EXPECT_TRUE(taken.IsSoleOwner());
    EXPECT_EQ(taken->GetPath(), L"/j/a");
    parsed = Ptr();
    EXPECT_EQ(taken->GetPathId(), 7u);
    EXPECT_EQ(taken->GetPhysicalArchiveId(), Id(0x13));
    EXPECT_EQ(taken->crcWhenArchived(), 0xC0FFEEu);
    EXPECT_EQ(taken->GetCreationDateWhenArchived().seconds(), 3000000000UL);
}

// A failed file's error goes with its state: it stays through changes of
// the rest that few files carry (an owner, an archived path kept apart), a
// success or a new queueing clears it without touching that rest, and a
// copy carries it apart.
TEST(FileInstanceStates, TheErrorGoesWithTheStateAndLeavesTheRestAsItWas)
{
    using File = AELM_ArchiveFileInstance;
    const ARCH_ErrorCode written(ERROR_FILE_NOT_FOUND, ARCH_KindDisk);
    const ARCH_ErrorCode mounted(ARCH_MSG_MOUNT_FAILED, ARCH_KindRsm);
    struct Step {
        int32_t state;
        ARCH_ErrorCode status;
    };
    const auto apply = [](File& file, const Step& step) {
        if (step.state == File::kPending) file.setPending();
        if (step.state == File::kDone) file.setDone();
        if (step.state == File::kSkipped) file.setSkipped();
        if (step.state == File::kFailed) file.setFailed(step.status);
        if (step.state == File::kSaveSetFailed) file.setSaveSetFailed(step.status);
    };
    const std::vector<std::vector<Step>> sequences = {
        {},
        {{File::kFailed, written}},
        {{File::kFailed, written}, {File::kDone, {}}},
        {{File::kFailed, written}, {File::kSaveSetFailed, mounted}},
        {{File::kSaveSetFailed, mounted}, {File::kPending, {}}},
        {{File::kDone, {}}, {File::kFailed, mounted}},
        {{File::kFailed, written}, {File::kSkipped, {}}, {File::kFailed, mounted}},
        {{File::kFailed, ARCH_ErrorCode()}},
    };
    enum Rest { kNothing, kOwner, kMoved };
    for (const Rest rest : {kNothing, kOwner, kMoved}) {
        for (size_t n = 0; n < sequences.size(); ++n) {
            const std::string label = "rest " + std::to_string(rest) + ", sequence " + std::to_string(n);
            File file(L"/j/a", true, 7, Id(0x12), File::kUnknown, L"/j/a");
            if (rest == kOwner) file.SetOwnerPathId(40);
            if (rest == kMoved) file.SetPath(L"/w/a");
            Step last{File::kPending, {}};
            for (const Step& step : sequences[n]) {
                apply(file, step);
                last = step;
            }
            EXPECT_EQ(file.GetState(), last.state) << label;
            EXPECT_EQ(file.GetStatus().GetCode(), last.status.GetCode()) << label;
            EXPECT_EQ(file.GetStatus().GetKind(), last.status.GetKind()) << label;
            EXPECT_EQ(file.GetOwnerPathId(), rest == kOwner ? 40u : 0u) << label;
            EXPECT_EQ(file.pathName().std(), L"/j/a") << label;
            EXPECT_EQ(file.GetPath(), rest == kMoved ? L"/w/a" : L"/j/a") << label;

            File copied = file;
            copied.setFailed(ARCH_ErrorCode(ARCH_MSG_FILE_UNPROCESSED, ARCH_KindLogic));
            EXPECT_EQ(file.GetStatus().GetCode(), last.status.GetCode()) << label << ": a copy fails apart";
            copied = file;
            EXPECT_EQ(copied.GetStatus().GetCode(), last.status.GetCode()) << label << ": assigned with its error";
            copied.setDone();
            EXPECT_EQ(file.GetStatus().GetCode(), last.status.GetCode()) << label << ": a copy succeeds apart";

            // The rest going leaves the error where it was.
            file.SetOwnerPathId(0);
            file.SetPath(L"/j/a");
            file.InitFromCatalogue(Id(0x13), 8, L"/j/b", true);
            EXPECT_EQ(file.GetState(), last.state) << label;
            EXPECT_EQ(file.GetStatus().GetCode(), last.status.GetCode()) << label << ": the error outlives the rest";
            file.setPending();
            EXPECT_FALSE(file.GetStatus().IsError()) << label;
        }
    }
}

// The codes a parse sets once share a byte: each reads back as it was set,
// whatever the others are.
TEST(FileInstanceStates, TheParseCodesStandApart)
{
    using File = AELM_ArchiveFileInstance;
    for (const int32_t kind : {File::kCopyOnly, File::kRegistered}) {
        for (const bool included : {false, true}) {
            for (const bool miscellaneous : {false, true}) {
                File file(false, kind);
                file.setIncluded(included);
                file.SetMiscellaneous(miscellaneous);
                const std::string label =
                    std::to_string(kind) + (included ? " included" : "") + (miscellaneous ? " miscellaneous" : "");
                EXPECT_EQ(file.registrationKind(), kind) << label;
                EXPECT_EQ(file.isIncluded(), included) << label;
                EXPECT_EQ(file.IsMiscellaneous(), miscellaneous) << label;
                EXPECT_FALSE(file.IsFile()) << label;
                EXPECT_EQ(File(file).registrationKind(), kind) << label << ": copied";
            }
        }
    }
    const File parsed(L"/j/a", true, 7, Id(0x12), File::kUnknown, L"/j/a");
    EXPECT_EQ(parsed.registrationKind(), File::kRegistered);
    EXPECT_FALSE(parsed.isIncluded());
    EXPECT_FALSE(parsed.IsMiscellaneous());
}

INSTANTIATE_TEST_SUITE_P(Backends, FileInstance, testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         dbartest::BackendName);
