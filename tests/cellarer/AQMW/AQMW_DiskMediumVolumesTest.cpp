// Archive tasks of the real program to a disk medium whose folder is a
// mount point: a volume of the test's own (a tmpfs) mounted on the share
// FILER\arch1's folder, taken off and put back. With nothing
// mounted, the folder is a plain folder of the parent's disk: an archive
// written there would be hidden once the volume is back, and a purge would
// have deleted the job on the strength of it. And a disk medium that filled
// is written to again once room is made, whatever the catalogue last
// recorded of its free space. Mounting needs root: without it these skip.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "AQMW/AQMW_Messages.h"
#include "ArchiveJob.h"
#include "CellarerProgram.h"
#include "TaskMessages.h"
#include "testsupport/SmallVolume.h"

namespace {

using namespace aqmwtest;
namespace fs = std::filesystem;

const std::string kMedium = "\\\\FILER\\arch1\\";

class DiskMediumVolumeBase : public CellarerProgram {
protected:
    explicit DiskMediumVolumeBase(size_t bytes) : m_volume(m_root.file("arch1"), bytes)
    {
        AddDiskMedium();
        ArchiveJob::Share(L"arch1", m_root.file("arch1"));
    }

    TaskOutcome Archive(const std::wstring& pool) { return RunTask(m_job.Ticket({pool}, false)); }

    ArchiveJob m_job{m_root};
    testsupport::SmallVolume m_volume;
};

struct Way {
    const char* name;
    const wchar_t* pool;
    bool marked;  // the share marked as a mount point
};

class DiskMediumVolumes : public DiskMediumVolumeBase, public ::testing::WithParamInterface<Way> {
protected:
    DiskMediumVolumes() : DiskMediumVolumeBase(8 << 20) {}
};

// The job archived to the medium while its volume is mounted; then, with
// the volume taken off the folder, a newer a.pdf: the archive fails and
// writes nothing, neither under the mount point (the parent's disk) nor in
// the catalogue. Not marked, the task names the medium as not found (none
// of the archives recorded on it is in its folder); marked, its share
// cannot be reached. The volume back, the newer a.pdf is archived.
TEST_P(DiskMediumVolumes, AnArchiveWhileTheVolumeIsNotMountedWritesNothing)
{
    if (!m_volume.Mounted()) GTEST_SKIP() << m_volume.Reason();
    const std::wstring pool = GetParam().pool + std::wstring(L"\\\\FILER\\arch1\\");
    TaskOutcome outcome = Archive(pool);
    ASSERT_FALSE(outcome.failed) << Log();
    ASSERT_EQ(Rows("dbcs_archivefile"), "3");

    m_volume.TakeOff();
    if (GetParam().marked) {
        RegistryTestStore::SetNumber((std::wstring(ArchiveJob::kServer) + L"\\MountPoints").c_str(), L"arch1", 1);
    }
    m_job.Write("a.pdf", "%PDF-1.4 bravo, saved after the archive");
    outcome = Archive(pool);
    EXPECT_TRUE(outcome.failed) << Log();
    EXPECT_TRUE(fs::is_empty(m_root.file("arch1"))) << "written on the parent's disk";
    EXPECT_EQ(Rows("dbcs_archivefile"), "3");
    EXPECT_EQ(Rows("dbcs_physicalarchive"), "1");
    if (GetParam().marked) {
        EXPECT_EQ(outcome.All(AQMW_MSG_POOL_SHARE_UNREACHABLE).size(), 1u) << Log();
    } else {
        EXPECT_EQ(outcome.All(AQMW_MSG_DISK_MEDIUM_NOT_FOUND), (std::vector<std::vector<std::string>>{{kMedium}}))
            << Log();
    }

    m_volume.PutBack();
    outcome = Archive(pool);
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "6");
}

INSTANTIATE_TEST_SUITE_P(Pools, DiskMediumVolumes,
                         ::testing::Values(Way{"RawNotMarked", L"raw:", false}, Way{"RawMarked", L"raw:", true},
                                           Way{"BkfNotMarked", L"mtf:", false}, Way{"BkfMarked", L"mtf:", true}),
                         [](const ::testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

class FilledDiskMedium : public DiskMediumVolumeBase {
protected:
    FilledDiskMedium() : DiskMediumVolumeBase(1 << 20) {}
};

// A raw medium on a small volume: the job's archive meets a full disk (the
// room left is more than the archive's estimate and less than the volume's
// pages take), fails and records nothing of the files it could not write;
// the catalogue keeps the free space measured then. Room is made on the
// volume: the next archive of the job goes to the medium and the
// catalogue's figure is the volume's again. A volume that is really full
// is still a pool without free space.
TEST_F(FilledDiskMedium, ARawMediumThatFilledIsWrittenToOnceRoomIsMade)
{
    if (!m_volume.Mounted()) GTEST_SKIP() << m_volume.Reason();
    m_volume.Fill(112 << 10);
    TaskOutcome outcome = Archive(L"raw:\\\\FILER\\arch1\\");
    EXPECT_TRUE(outcome.failed) << Log();
    // Less than sub/b.bin alone takes: the catalogue says the job no
    // longer fits.
    EXPECT_LT(RecordedFreeBytes(), 100003u);

    m_volume.Free();
    outcome = Archive(L"raw:\\\\FILER\\arch1\\");
    EXPECT_FALSE(outcome.failed) << Log();
    EXPECT_TRUE(outcome.All(AQMW_MSG_POOL_HAS_NO_SPACE).empty()) << Log();
    EXPECT_EQ(Rows("dbcs_archivefile"), "3");
    EXPECT_EQ(RecordedFreeBytes(), m_volume.FreeBytes());

    m_volume.Fill(0);
    m_job.Write("a.pdf", "%PDF-1.4 bravo, saved after the archive");
    outcome = Archive(L"raw:\\\\FILER\\arch1\\");
    EXPECT_TRUE(outcome.failed) << Log();
    EXPECT_EQ(outcome.All(AQMW_MSG_POOL_HAS_NO_SPACE), (std::vector<std::vector<std::string>>{{kMedium}})) << Log();
}

}  // namespace
