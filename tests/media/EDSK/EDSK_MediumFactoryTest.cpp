// The disk media factory and the disk medium on shares of a scratch folder
// and a SQLite catalogue: the paths of "DiskArchivePath", pools, new
// media, free space, mounting and the write probe.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/statvfs.h>

#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DiskMediaTest.h"
#include "EDSK/EDSK_DiskMedium.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "win32/Win32Error.h"

using edsktest::W;

namespace {

// Takes the disk media factory from its path setting to mounted media, over shares that are
// folders in a scratch directory. Initialize turns the setting into a table of ids and paths that
// all factory objects share, and the helpers look up ids there and build media from them. The
// fixture forgets that table around each test, which is what lets every test begin with a setting
// of its own. Later tests add catalogue entries and change the folders, to see how allocation, the
// write probe and mounting respond.
class DiskFactory : public edsktest::DiskMediaTest {
protected:
    // The table's paths in table order.
    static std::vector<std::wstring> Paths()
    {
        std::vector<std::wstring> paths;
        for (const auto& entry : EDSK_MediumFactory::GetDiskPaths()) {
            paths.push_back(entry.second);
        }
        return paths;
    }

    static COMN_Guid IdOf(const std::wstring& path)
    {
        for (const auto& entry : EDSK_MediumFactory::GetDiskPaths()) {
            // An exact comparison: the path must be written as the table holds it, with its case
            // and closing backslash. Otherwise the caller gets a default id.
            if (entry.second == path) {
                return entry.first;
            }
        }
        return COMN_Guid();
    }

    // A medium of the path, initialised as the medium factory does.
    std::unique_ptr<AMDM_Medium> Medium(const std::wstring& path)
    {
        // The factory returns a raw pointer that the caller owns, and null for an id it does not
        // know.
        std::unique_ptr<AMDM_Medium> medium(factory.CreateMedium(IdOf(path), path, false));
        if (medium) {
            medium->AllocateMediaIO();
        }
        return medium;
    }

    EDSK_MediumFactory factory;
};

}  // namespace

TEST_F(DiskFactory, PathsOfTheSettingBecomeMediaWithTwoPoolsEachAndOthersAreRefused)
{
    // Two entries are usable, and both end up with a closing backslash. The empty ones are passed
    // over, while the drive path and the server without a share are refused with a log line.
    SetDiskArchivePath(L"\\\\FILER\\arch1;;\\\\FILER\\arch2\\;D:\\archive;\\\\FILER;");
    ASSERT_EQ(factory.Initialize(true), 0u);

    // The table's order need not be the setting's, so the checks search for the paths and build
    // the expected pools from the order found.
    std::vector<std::wstring> paths = Paths();
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_NE(std::find(paths.begin(), paths.end(), L"\\\\FILER\\arch1\\"), paths.end());
    EXPECT_NE(std::find(paths.begin(), paths.end(), L"\\\\FILER\\arch2\\"), paths.end());
    for (const char* refused : {"'D:\\archive\\' will not be used", "'\\\\FILER\\' will not be used"}) {
        EXPECT_NE(Log().find(refused), std::string::npos) << refused;
    }

    std::vector<std::wstring> pools;
    uint32_t wait = 1;
    ASSERT_TRUE(factory.GetMediaPoolNames(&wait, pools, false));
    const std::vector<std::wstring> expected = {L"raw:" + paths[0], L"mtf:" + paths[0], L"raw:" + paths[1],
                                                L"mtf:" + paths[1]};
    EXPECT_EQ(pools, expected);
    std::vector<std::wstring> untouched = {L"x"};
    // The names were already handed out above, so this call returns false and leaves the list
    // alone. Passing true as the last argument asks for them again and replaces the list.
    EXPECT_FALSE(factory.GetMediaPoolNames(&wait, untouched, false));
    EXPECT_EQ(untouched, std::vector<std::wstring>{L"x"});
    EXPECT_TRUE(factory.GetMediaPoolNames(&wait, untouched, true));
    EXPECT_EQ(untouched, expected);

    const COMN_Guid first = IdOf(L"\\\\FILER\\arch1\\");
    // The pool is compared with the path exactly: another case or a "raw:" prefix does not match.
    EXPECT_TRUE(factory.IsMediumInPool(first, L"\\\\FILER\\arch1\\"));
    EXPECT_FALSE(factory.IsMediumInPool(first, L"\\\\filer\\arch1\\"));
    EXPECT_FALSE(factory.IsMediumInPool(first, L"raw:\\\\FILER\\arch1\\"));
    EXPECT_EQ(factory.GetTotalDriveCount(), 2);
    EXPECT_TRUE(factory.IsMediumOnline(first));
    EXPECT_FALSE(factory.IsKnownMedium(COMN_Guid(COMN_Guid::kCreate)));
    EXPECT_EQ(factory.CreateMedium(COMN_Guid(COMN_Guid::kCreate), L"x", false), nullptr);

    // Read once: a changed setting counts only at the next start.
    SetDiskArchivePath(L"\\\\FILER\\jobs");
    EDSK_MediumFactory second;
    // A second factory object uses the table already filled, so arch1 and arch2 stay and jobs does
    // not appear.
    second.Initialize(true);
    EXPECT_EQ(Paths(), paths);
}

TEST_F(DiskFactory, CataloguedPathsKeepTheirIdAndNewMediaComeFromTheRequestedPool)
{
    const COMN_Guid catalogued(COMN_Guid::kCreate);
    CatalogueMedium(catalogued, L"\\\\filer\\ARCH1\\");
    SetDiskArchivePath(L"\\\\FILER\\arch1;\\\\FILER\\arch2;\\\\FILER\\Arch1\\;\\\\FILER\\jobs");
    factory.Initialize(true);
    EXPECT_EQ(IdOf(L"\\\\FILER\\arch1\\"), catalogued) << "the catalogue's medium, its name compared without case";
    EXPECT_EQ(Paths().size(), 3u);
    EXPECT_NE(Log().find("UNC path '\\\\FILER\\Arch1\\' specified for use as an archive device has the same GUID as "
                         "UNC path '\\\\FILER\\arch1\\'"),
              std::string::npos);

    // A marker value, so that the check below can see that the call filled it in.
    uint64_t freeBytes = 7;
    std::wstring name;
    // A pool on arch2 gives arch2, whatever the table order.
    const COMN_Guid arch2 = factory.AllocateMedium(L"raw:\\\\FILER\\arch2\\", COMN_Guid(), true, freeBytes, name);
    EXPECT_EQ(arch2, IdOf(L"\\\\FILER\\arch2\\"));
    EXPECT_EQ(name, L"\\\\FILER\\arch2\\");
    EXPECT_NE(freeBytes, 7u);
    // A pool name without a "raw:" or "mtf:" prefix is accepted as well.
    EXPECT_EQ(factory.AllocateMedium(L"\\\\FILER\\jobs\\", COMN_Guid(), true, freeBytes, name),
              IdOf(L"\\\\FILER\\jobs\\"));
    // The pool's path is catalogued already: none.
    EXPECT_TRUE(factory.AllocateMedium(L"\\\\FILER\\arch1\\", COMN_Guid(), true, freeBytes, name).IsNull());
    // Once arch2 is catalogued, the same request that returned it above finds nothing.
    CatalogueMedium(arch2, name);
    EXPECT_TRUE(factory.AllocateMedium(L"raw:\\\\FILER\\arch2\\", COMN_Guid(), true, freeBytes, name).IsNull());
}

TEST_F(DiskFactory, FreeSpaceIsTheSharesAsPythonSeesItAndAFailedQueryKeepsTheFigure)
{
    SetDiskArchivePath(L"\\\\FILER\\arch1;\\\\FILER\\dead");
    factory.Initialize(true);
    // The share whose folder is missing is still in the table. Being unreachable shows only when
    // the path is used.
    ASSERT_EQ(Paths().size(), 2u);
    // Other processes write and delete meanwhile: Python's figure must lie
    // between two of ours taken around it (give or take a little), in one
    // of a few tries.
    const double slack = 256.0 * (1 << 20);
    bool close = false;
    std::string figures;
    for (int attempt = 0; attempt < 5 && !close; ++attempt) {
        uint64_t before = 0;
        uint64_t after = 0;
        // Nothing creates the folder "sub", yet the query succeeds with the share's figure.
        ASSERT_EQ(EDSK_MediumFactory::GetPathFreeSpace(L"\\\\FILER\\arch1\\sub\\", before), 0u);
        testsupport::ChildResult python = testsupport::RunChild(
            {PYTHON3, "-c", "import os, sys; v = os.statvfs(sys.argv[1]); print(v.f_bavail * v.f_frsize)",
             scratch.file("arch1")});
        ASSERT_EQ(EDSK_MediumFactory::GetPathFreeSpace(L"\\\\FILER\\arch1\\sub\\", after), 0u);
        ASSERT_EQ(python.exitCode, 0) << python.error;
        const double theirs = std::stod(python.output);
        // Space may shrink or grow between the two queries, so the bounds are taken by size and
        // not by time. With 1000 MiB before and 900 after, anything from 644 to 1256 MiB passes.
        close = theirs >= static_cast<double>(std::min(before, after)) - slack &&
                theirs <= static_cast<double>(std::max(before, after)) + slack;
        figures += std::to_string(before) + " " + python.output + " " + std::to_string(after) + "\n";
    }
    EXPECT_TRUE(close) << figures;

    std::unique_ptr<AMDM_Medium> dead = Medium(L"\\\\FILER\\dead\\");
    ASSERT_NE(dead, nullptr);
    EXPECT_FALSE(dead->IsOnline());
    // The medium throws on a failed query, whereas GetPathFreeSpace above reports through its
    // return value.
    EXPECT_THROW(dead->GetFreeSpace(), COMN_Win32Exception);
    std::wstring drive;
    // A non-null start value that is never dereferenced. Finding null afterwards proves that Mount
    // clears the pointer even when it fails.
    SEQM_StreamBuffer* stream = reinterpret_cast<SEQM_StreamBuffer*>(1);
    const ARCH_ErrorCode status = dead->Mount(false, 0, 0, drive, stream);
    EXPECT_EQ(status.GetCode(), ARCH_MSG_MEDIUM_OFFLINE);
    EXPECT_EQ(status.GetKind(), ARCH_KindTape);
    // The path is filled in although the mount failed.
    EXPECT_EQ(drive, L"\\\\FILER\\dead\\");
    EXPECT_EQ(stream, nullptr);
    EXPECT_FALSE(dead->IsMounted());

    // A path whose share is down is never taken into use (catalogued with
    // no free space, it would never be chosen again), and its pool tells
    // why it has no medium.
    uint64_t freeBytes = 7;
    std::wstring name;
    EXPECT_TRUE(factory.AllocateMedium(L"\\\\FILER\\dead\\", COMN_Guid(), true, freeBytes, name).IsNull());
    // A refused allocation leaves the caller's figure as it was.
    EXPECT_EQ(freeBytes, 7u);
    EXPECT_EQ(factory.GetPoolReachError(L"mtf:\\\\FILER\\dead\\"), static_cast<uint32_t>(ERROR_BAD_NETPATH));
    EXPECT_EQ(factory.GetPoolReachError(L"\\\\FILER\\arch1\\"), 0u);
    EXPECT_EQ(factory.GetPoolReachError(L"\\\\FILER\\nowhere\\"), 0u) << "none of the table's paths";
}

TEST_F(DiskFactory, AStaleProbeFileStaysAndBlocksNothingAndADisabledMediumComesBack)
{
    SetDiskArchivePath(L"\\\\FILER\\arch1");
    factory.Initialize(true);
    // Stands in the way of the write probe under the probe's own file name. It must neither make
    // the medium look write protected nor be overwritten or deleted.
    testsupport::WriteFile(scratch.file("arch1/EDSK$.TMP"), "left by a crash");
    std::unique_ptr<AMDM_Medium> medium = Medium(L"\\\\FILER\\arch1\\");
    ASSERT_NE(medium, nullptr);
    EXPECT_TRUE(medium->IsWritable());
    std::wstring drive;
    SEQM_StreamBuffer* stream = nullptr;
    EXPECT_FALSE(medium->Mount(true, 0, 4, drive, stream).IsError());
    EXPECT_TRUE(medium->IsMounted());
    EXPECT_FALSE(medium->Dismount().IsError());
    // IsEnabled is more than a getter: on a disabled medium it tries a mount for writing, enables
    // the medium again if that works, and leaves it unmounted.
    medium->Disable();
    EXPECT_TRUE(medium->IsEnabled()) << "a trial mount for writing works";
    EXPECT_FALSE(medium->IsMounted());
    EXPECT_EQ(testsupport::ReadFile(scratch.file("arch1/EDSK$.TMP")), "left by a crash");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.file("arch1")), {}), 1) << "no probe left";

    // A folder nobody may write to: write protected, and a disabled medium
    // stays so (no retries of the refused probe).
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\LFIL", L"MaxAccessRetries", 0);
    medium->Disable();
    // Without write permission no file can be created in the folder, though it can still be listed
    // and entered.
    std::filesystem::permissions(scratch.file("arch1"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // Permission bits do not hold back a privileged user, so the checks run where they do count.
    testsupport::RunBoundByFilePermissions([&] {
        EXPECT_FALSE(medium->IsWritable());
        const ARCH_ErrorCode status = medium->Mount(true, 0, 4, drive, stream);
        EXPECT_EQ(status.GetCode(), ARCH_MSG_WRITE_PROTECTED);
        EXPECT_EQ(status.GetKind(), ARCH_KindTape);
        EXPECT_FALSE(medium->IsEnabled());
    });
    // The folder's contents can be deleted only once it is writable again.
    std::filesystem::permissions(scratch.file("arch1"), std::filesystem::perms::owner_all);
}

TEST_F(DiskFactory, SizesAndArchivesOfKindsTheMediumCannotCarry)
{
    SetDiskArchivePath(L"\\\\FILER\\arch1");
    factory.Initialize(true);
    std::unique_ptr<AMDM_Medium> medium = Medium(L"\\\\FILER\\arch1\\");
    // The figures fit the bytes plus 1024 for each of the two counts and one more: 10000 + 1024 *
    // (3 + 1 + 1) = 15120.
    EXPECT_EQ(medium->EstimateArchiveSize(ARCH_DiskMedium, 10000, 3, 1), 15120u);
    // A further 1024 bytes are held back on top of the estimate: 15120 + 1024 = 16144 leaves 0,
    // and one byte more leaves 1.
    EXPECT_EQ(medium->GetSpaceLeftAfterArchive(ARCH_DiskMedium, 10000, 3, 1, 16144), 0u);
    EXPECT_EQ(medium->GetSpaceLeftAfterArchive(ARCH_DiskMedium, 10000, 3, 1, 16145), 1u);
    // The two counts and the extra one add up to 0x1FFFFFFFF, which no longer fits in 32 bits, so
    // the sum must be widened before it is multiplied.
    EXPECT_EQ(medium->EstimateArchiveSize(ARCH_DiskMedium, 0, 0xFFFFFFFFu, 0xFFFFFFFFu), 1024ull * 0x1FFFFFFFFull)
        << "64-bit";
    EXPECT_EQ(medium->EstimateArchiveSize(ARCH_TapeBlock, 10000, 3, 1), 0u);
    EXPECT_EQ(medium->GetBlockSize(), 1024u);
    EXPECT_EQ(medium->GetCompletionMarginBytes(), 1u);

    struct Case {
        ARCH_MediumKind kind;
        uint32_t code;
    };
    // Each kind is refused before anything is written: the save set's only file ends in state 4
    // and no J1 folder appears on the share.
    for (const Case& c :
         {Case{ARCH_TapeBlock, ARCH_MSG_INVALID_LOCATION_RECORD}, Case{ARCH_TapeItem, ARCH_MSG_UNSUPPORTED_FUNCTION},
          Case{ARCH_DiskFileItem, ARCH_MSG_UNSUPPORTED_FUNCTION}}) {
        SCOPED_TRACE(c.kind);
        AELM_SaveSet saveSet(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), IdOf(L"\\\\FILER\\arch1\\"),
                             L"J1");
        saveSet.SetMediumKind(1, c.kind);
        saveSet.AddFile(
            AELM_ArchiveFileInstance(L"\\\\FILER\\jobs\\J1\\a", true, 1, COMN_Guid(), 0, L"\\\\FILER\\jobs\\J1\\a"));
        const ARCH_ErrorCode status = medium->CreateArchive(saveSet, AMDM_MediumLocation::Ptr());
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_EQ(saveSet.CountFilesInState4(), 1u);
        EXPECT_FALSE(std::filesystem::exists(scratch.file("arch1/J1")));
    }
    EXPECT_NE(Log().find("Create of archive failed."), std::string::npos);

    // A stored disk location keeps its path; disk locations have no order.
    EDSK_DiskLocation location;
    // The length of 9 covers "001 job\3" and cuts off the trailing "zzz". The first four
    // characters are not part of the path, which leaves "job\3".
    EXPECT_EQ(location.FromStoredForm(9, L"001 job\\3zzz"), 0);
    EXPECT_EQ(location.GetPath(), L"job\\3");
    EXPECT_FALSE(location.isBefore(location));
}

// A disk medium is mounted for writing only while its folder holds one of
// the archives the catalogue records on it (a raw archive's folder, a .bkf
// file), or the catalogue records none: a folder that holds none of them
// (a mount point whose volume is not mounted) is not the medium, and the
// mount answers 1054063. Reading is not refused.
TEST_F(DiskFactory, AFolderWithoutTheRecordedArchivesIsNotMountedForWriting)
{
    SetDiskArchivePath(L"\\\\FILER\\arch1");
    factory.Initialize(true);
    const COMN_Guid id = IdOf(L"\\\\FILER\\arch1\\");
    CatalogueMedium(id, L"\\\\FILER\\arch1\\");
    std::unique_ptr<AMDM_Medium> medium = Medium(L"\\\\FILER\\arch1\\");
    std::wstring drive;
    SEQM_StreamBuffer* stream = nullptr;
    // Dismounts whatever the result, so that every call starts from an unmounted medium. An error
    // other than the wrong medium fails the test instead of passing as a plain refusal.
    auto mountsForWriting = [&] {
        const ARCH_ErrorCode status = medium->Mount(true, 0, 4, drive, stream);
        static_cast<void>(medium->Dismount());
        EXPECT_TRUE(!status.IsError() || status.GetCode() == ARCH_MSG_WRONG_MEDIUM) << status.ToString();
        return !status.IsError();
    };
    EXPECT_TRUE(mountsForWriting()) << "no archive recorded";

    // One location of each form: a folder for a raw archive and a .bkf file. Both are recorded on
    // the same medium, and finding either one is enough.
    EDSK_DiskLocation folder;
    folder.SetPath(L"J1\\2");
    SEQM_DiskFileLocation file;
    file.SetFileName(L"J1_x.bkf");
    DBAR_LogicalArchive archive;
    archive.SetId(COMN_Guid(COMN_Guid::kCreate));
    archive.SetCreateTime(RWTime::now());
    for (const AMDM_MediumLocation* location :
         {static_cast<const AMDM_MediumLocation*>(&folder), static_cast<const AMDM_MediumLocation*>(&file)}) {
        const COMN_Guid physical(COMN_Guid::kCreate);
        archive.AddPhysicalArchive(physical);
        // The reference is used only within this pass, before the next one adds another physical
        // archive.
        DBAR_PhysicalArchive& recorded = archive.GetPhysicalArchive(physical);
        recorded.SetMediumId(id);
        recorded.SetStartLocation(location->ToStoredForm());
        recorded.SetTotalBytes(1000);
    }
    // Recorded after the medium object was made and already mounted once. The refusal that follows
    // shows that the catalogue is consulted at each mount for writing.
    DBAR_RegisterLogicalArchive(CORB_ObjectId(COMN_Guid(COMN_Guid::kCreate)), L"J1", archive);

    // Neither file counts: J1\1 is not recorded, and J1\2 is recorded as a folder but is a plain
    // file here.
    testsupport::WriteFile(scratch.file("arch1/J1/1/a"), "another archive, not recorded");
    testsupport::WriteFile(scratch.file("arch1/J1/2"), "a file where the archive's folder was");
    EXPECT_FALSE(mountsForWriting()) << "none of the recorded archives is there";
    EXPECT_NE(Log().find("holds none of the archives the catalogue records on it"), std::string::npos);
    EXPECT_FALSE(medium->Mount(false, 0, 4, drive, stream).IsError()) << "reading is not refused";
    static_cast<void>(medium->Dismount());

    // The file has to go first, since a directory cannot be created where a file of that name
    // exists.
    std::filesystem::remove(scratch.file("arch1/J1/2"));
    std::filesystem::create_directories(scratch.file("arch1/J1/2"));
    EXPECT_TRUE(mountsForWriting()) << "the raw archive's folder";
    // Takes away the only recorded archive present, so the medium is refused again until the .bkf
    // file appears.
    std::filesystem::remove_all(scratch.file("arch1/J1"));
    EXPECT_FALSE(mountsForWriting());
    testsupport::WriteFile(scratch.file("arch1/J1_x.bkf"), "an archive");
    EXPECT_TRUE(mountsForWriting()) << "the .bkf file";
}

// Through the medium factory, the copy finder sees a disk medium as usable
// and always mounted, and one whose share is down as offline.
TEST_F(DiskFactory, TheCopyFinderAsksTheMediumFactory)
{
    SetDiskArchivePath(L"\\\\FILER\\arch1;\\\\FILER\\dead");
    // Started through the base class, which reaches the disk factory that SetUp registered.
    // TearDown shuts it down and expects that no medium is still held.
    AMDM_MediumFactoryBase::Initialize(true);
    AELM_FindFileInstance finder{AELM_BlackList::Ptr()};
    EXPECT_EQ(finder.GetMediumState(IdOf(L"\\\\FILER\\arch1\\"), false), 10u);
    EXPECT_EQ(finder.GetMediumState(IdOf(L"\\\\FILER\\dead\\"), false), 5u);
}
