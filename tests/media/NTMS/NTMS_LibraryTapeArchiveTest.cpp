#include <gtest/gtest.h>

#include <memory>

#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_LabelRecognizers.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "NTMS/NTMS_Query.h"
#include "NTMS/NTMS_RemovableMedium.h"
#include "SEQM_MediaIOTestSupport.h"
#include "ntmsapi/NtmsStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

// A job tree on a share, a tape of the virtual library and the tape
// layer's own media I/O installed for the media layer.
class LibraryTapeArchive : public ::testing::Test, public seqmtest::MediaIOFixture {
protected:
    LibraryTapeArchive() : m_root("VELMO_ROOT", m_dir.path())
    {
        // The library's drives, not the fixture's single drive.
        PlatformSetTapeDriveTable(std::make_shared<PlatformNtmsTapeDriveTable>());
    }

    void SetUp() override
    {
        NTMS_Query::reset();
        std::vector<std::string> init{VELMO_RSM, "init", "--drives", "1", "--tapes", "1"};
        ASSERT_EQ(testsupport::RunChild(init, {{"VELMO_ROOT", m_dir.path()}}).exitCode, 0);
        SEQM_InstallSequentialMediaIO();
        CMTF_InstallTapeFormat();
        static const DWORD recognisers = CMTF_AddLabelRecognizers();
        ASSERT_EQ(recognisers, 0u);
        m_factory = std::make_unique<NTMS_MediumFactory>();
        ASSERT_EQ(m_factory->Initialize(true), 0u);
    }
    void TearDown() override
    {
        m_tape.reset();
        m_factory.reset();
        AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker());
        NTMS_Query::reset();
    }

    ARCH_ErrorCode Mount(bool forWrite)
    {
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        return m_tape->Mount(forWrite, 5000, 1, drive, stream);
    }

    testsupport::ScopedEnv m_root;
    std::unique_ptr<NTMS_MediumFactory> m_factory;
    std::unique_ptr<NTMS_RemovableMedium> m_tape;
};

TEST_F(LibraryTapeArchive, ATapeOfTheLibraryIsLabelledWrittenVerifiedAndRetrieved)
{
    uint64_t freeBytes = 0;
    std::wstring name;
    COMN_Guid id = m_factory->AllocateMedium(L"\\Archive\\DLT", COMN_Guid(), true, freeBytes, name);
    ASSERT_FALSE(id.IsNull());
    m_tape.reset(static_cast<NTMS_RemovableMedium*>(m_factory->CreateMedium(id, name, true)));
    ASSERT_NE(m_tape, nullptr);
    ASSERT_EQ(m_tape->Initialize(freeBytes), 0u);
    ARCH_ErrorCode status = Mount(true);
    ASSERT_FALSE(status.IsError()) << status.ToString();

    // A new medium gets the new media's format, and the library recognises
    // the label written.
    DWORD opened = 0;
    std::shared_ptr<PlatformNtmsStore> store = PlatformNtmsStore::Shared(opened);
    ASSERT_TRUE(store) << opened;
    NTMS_OBJECTINFORMATIONW partition{};
    partition.dwSize = sizeof(partition);
    partition.dwType = NTMS_PARTITION;
    ASSERT_EQ(store->GetInformation(m_tape->GetPartitionId(), partition), 0u);
    EXPECT_EQ(PlatformWideToUtf8(partition.Info.Partition.szOmidLabelType), "Vesk (MTF)");
    EXPECT_EQ(COMN_Guid(partition.Info.Partition.OmidLabelId, partition.Info.Partition.dwOmidLabelIdLength), id);

    // Write and verify through the medium, as a medium thread does.
    Put("J/a.txt", "alpha");
    Put("J/sub/b.bin", std::string(40000, 'b'));
    m_medium = id;
    auto set = SaveSet({"J/a.txt", "J/sub/b.bin"});
    status = m_tape->CreateArchive(*set, AMDM_MediumLocation::Ptr());
    ASSERT_FALSE(status.IsError()) << status.ToString();
    EXPECT_EQ(set->CountFilesInState2(), 2u);
    status = m_tape->VerifyArchive(*ToVerify(*set), true, false);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    EXPECT_FALSE(m_tape->HasPendingRequest());
    ASSERT_FALSE(m_tape->Dismount().IsError());

    // A later retrieve mounts for reading and brings the files back.
    ASSERT_FALSE(Mount(false).IsError());
    auto retrieve = ReadBack(*set, L"\\\\FILER\\back");
    status = m_tape->ReadArchive(*retrieve, true, false);
    EXPECT_FALSE(status.IsError()) << status.ToString();
    const auto diff = testsupport::RunChild({"/usr/bin/diff", "-r", Path("jobs"), Path("back")});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
}

}  // namespace
