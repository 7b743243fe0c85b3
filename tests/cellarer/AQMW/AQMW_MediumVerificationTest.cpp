// Verifying a medium: archives read back through the medium's verify
// operation (".bkf" files of an "mtf:" pool and raw trees of a disk medium,
// good and damaged) with the operator's restart value, and the scan of a
// whole tape for readable data over a damaged stretch.
// The .bkf cases write two archives and take about four seconds: labelling
// a new .bkf keeps media family ids apart in time.
#include <filesystem>
#include <fstream>

#include "../../tape/SEQM/SEQM_StreamTestSupport.h"
#include "AQMW/AQMW_Messages.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "MediumWorkTest.h"
#include "SEQM/SEQM_TapeIO.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAQMW_MediumVerification.h"
#include "win32/Win32Tape.h"

using aqmwtest::JobFile;
using aqmwtest::RecordingHost;

namespace {

// Both progress and restart values are named by the medium's id. The value type depends on the
// kind of work: the archive tests find text (REG_SZ) here, the tape scan a block number
// (REG_DWORD).
const wchar_t kProgressKey[] = L"Software\\Vesk\\Velmo\\1.0\\Default\\Archiver\\MediumVerifyProgress";
const wchar_t kRestartKey[] =
    L"Software\\Vesk\\Velmo\\1.0\\Default\\Archiver\\MediumVerifyProgress\\RestartAtLocation";

const std::vector<JobFile> kFirst = {
    {"J1/a.txt", "alpha", 0x11}, {"J1/sub/b.bin", std::string(30000, 'b'), 0x12}, {"J1/c.pdf", "%PDF c", 0x13}};
// The long run of 'q' is what the damage test looks for. The first job holds no such run, so
// damage lands in this job's big.bin and leaves the other archive good.
const std::vector<JobFile> kSecond = {{"J2/big.bin", std::string(50000, 'q') + "tail", 0x21},
                                      {"J2/d.txt", "delta", 0x22}};

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

// Turns one byte of the first run of `pattern` in a file into 'X'.
bool Damage(const std::string& path, const std::string& pattern)
{
    std::string bytes = testsupport::ReadFile(path);
    const size_t at = bytes.find(pattern);
    if (at == std::string::npos) return false;
    // The middle byte of the match is overwritten in place, so the length and all offsets in the
    // file stay the same. For 64 'q's that is offset 32 of the run.
    bytes[at + pattern.size() / 2] = 'X';
    testsupport::WriteFile(path, bytes);
    return true;
}

class ArchiveVerification : public aqmwtest::MediumWorkTest, public testing::WithParamInterface<ARCH_MediumKind> {
protected:
    // The archives have to exist before the ticket is read, because ReadFromJobTicket collects
    // what the catalogue holds for the medium named in it. The count of 2 confirms both were
    // found.
    void SetUp() override
    {
        MediumWorkTest::SetUp();
        first = Archive(kFirst, GetParam(), L"Job 1");
        second = Archive(kSecond, GetParam(), L"Job 2");
        ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(mediumId.ToUuidWString()));
        info = std::make_unique<AELM_VerifyInfo>(&ticket);
        ASSERT_EQ(info->ReadFromJobTicket(), 0u);
        ASSERT_EQ(info->GetArchiveCount(), 2u);
    }

    // Every archive of the medium verified in medium order by one thread's work.
    void VerifyAll(iAQMW_MediumVerification& work)
    {
        // The medium stays locked from before the mount until the last archive is done. A failed
        // ASSERT in here leaves this helper but not the calling test, which goes on to its own
        // checks.
        AMDM_MediumPtr medium = Medium(GetParam());
        AMDM_MediumAutoLock lock = medium->Lock(1000);
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        ASSERT_FALSE(medium->MountMedium(false, 0, 0, drive, stream).IsError());
        for (auto entry = info->ArchivesBegin(); entry != info->ArchivesEnd(); ++entry) {
            AELM_ArchiveBase::Ptr archive = iAQMW_LoadArchiveToVerify(*entry);
            ASSERT_NE(archive.Get(), nullptr);
            // True does not mean the archive was good. The tests also expect it for a damaged
            // archive and for one skipped by a restart value, so the outcome has to be read from
            // the messages the host recorded.
            EXPECT_TRUE(work.VerifyArchive(*medium.Get(), static_cast<AELM_ExistingArchive&>(*archive), true));
        }
        lock.ReleaseNow();
    }

    // Each call gives an object with fresh counts that reports to the fixture's host. Tests that
    // run twice therefore reset the host and make new work, or the results of the two runs would
    // mix.
    std::unique_ptr<iAQMW_MediumVerification> Work()
    {
        return std::make_unique<iAQMW_MediumVerification>(host, mediumId, L"Disk 1", *info,
                                                          iAQMW_MediumVerification::SearchSettings());
    }

    // Gives one inner list of parameter texts per message with this code, in sending order, so a
    // test checks the number of messages and their contents in one comparison.
    std::vector<std::vector<std::string>> Sent(int32_t code) const
    {
        std::vector<std::vector<std::string>> all;
        for (const RecordingHost::Sent& message : host.sent) {
            if (message.data.GetCode() != code) continue;
            std::vector<std::string> texts;
            XGEN_TaskMessageData copy = message.data;
            for (const RWWString& parameter : copy.GetParams()) texts.push_back(Utf8(parameter.std()));
            all.push_back(texts);
        }
        return all;
    }

    // The archived copy of J2/big.bin: inside its .bkf, or its file of the raw tree.
    std::string SecondArchiveCopy() const
    {
        const std::string id = Utf8(second.ToUuidWString());
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.file("arch1"))) {
            const std::string path = entry.path().string();
            if (!entry.is_regular_file()) continue;
            // A .bkf is recognised by the archive id in its path, a raw tree by the name of the
            // archived file, which just the second job contains. If nothing matches, the empty
            // result is caught by the caller's ASSERT.
            if (GetParam() == ARCH_DiskFileItem ? path.find(id) != std::string::npos
                                                : entry.path().filename() == "big.bin") {
                return path;
            }
        }
        return std::string();
    }

    COMN_Guid first;
    COMN_Guid second;
    // The verify info is built with a pointer to this ticket. Members are destroyed in reverse
    // order, so declaring the ticket first keeps it alive as long as the info.
    XTRM_JobTicket ticket;
    std::unique_ptr<AELM_VerifyInfo> info;
    RecordingHost host;
};

TEST_P(ArchiveVerification, GoodArchivesCountTheirFilesAndADamagedOneItsErrors)
{
    auto work = Work();
    VerifyAll(*work);
    // The parameters are the number of files verified, the physical archive id and the job name.
    // The order of the two messages also shows that the archives were taken in medium order.
    EXPECT_EQ(Sent(AQMW_MSG_SAVE_SET_VERIFIED),
              (std::vector<std::vector<std::string>>{{"3", Utf8(first.ToUuidWString()), "Job 1"},
                                                     {"2", Utf8(second.ToUuidWString()), "Job 2"}}));
    EXPECT_TRUE(Sent(AQMW_MSG_SAVE_SET_VERIFY_ERRORS).empty());
    // Each file's bytes as the catalogue recorded them (its stream).
    EXPECT_GT(host.bytes, 5u + 30000 + 6 + 50004 + 5);
    // The progress names the archive verified last.
    std::string value;
    DWORD type = 0;
    ASSERT_TRUE(RegistryTestStore::Value(kProgressKey, mediumId.ToUuidWString().c_str(), type, value));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    const std::string copy = SecondArchiveCopy();
    ASSERT_FALSE(copy.empty());
    // Without this check a pattern that was not found would leave the file intact, and the second
    // run would fail later for no visible reason.
    ASSERT_TRUE(Damage(copy, std::string(64, 'q')));
    host = RecordingHost();
    work = Work();
    VerifyAll(*work);
    // Damage in one archive must not affect the other: the first still gets its verified message,
    // while the second gets an error message in place of one.
    EXPECT_EQ(Sent(AQMW_MSG_SAVE_SET_VERIFIED).size(), 1u);
    EXPECT_EQ(Sent(AQMW_MSG_SAVE_SET_VERIFY_ERRORS),
              (std::vector<std::vector<std::string>>{{"1", Utf8(second.ToUuidWString()), "Job 2", "Disk 1"}}));
    work->ReportTotals();
    // The totals belong to the second run alone. Had the two good archives of the first run been
    // carried over, the first count would be 3 and not 1.
    EXPECT_EQ(Sent(AQMW_MSG_VERIFY_TOTALS), (std::vector<std::vector<std::string>>{{"Disk 1", "1", "1"}}));
}

TEST_P(ArchiveVerification, ARestartValueSkipsTheArchivesBeforeTheOneItNamesAndIsUsedOnce)
{
    // For archives the restart value is the physical archive id as text. The archive it names is
    // itself verified; those before it are passed over without a message.
    RegistryTestStore::SetText(kRestartKey, mediumId.ToUuidWString().c_str(), second.ToUuidWString());
    auto work = Work();
    VerifyAll(*work);
    EXPECT_EQ(Sent(AQMW_MSG_SAVE_SET_VERIFIED),
              (std::vector<std::vector<std::string>>{{"2", Utf8(second.ToUuidWString()), "Job 2"}}));
    EXPECT_NE(testsupport::ReadFile(logFile).find(
                  "Verify restarted and skipped 1 save-sets as requested by registry key."),
              std::string::npos);
    std::string value;
    DWORD type = 0;
    // The value is gone once its archive has been reached, so a later verify of this medium starts
    // from the beginning again.
    EXPECT_FALSE(RegistryTestStore::Value(kRestartKey, mediumId.ToUuidWString().c_str(), type, value));

    // A value that names no archive of the medium skips them all and stays.
    RegistryTestStore::SetText(kRestartKey, mediumId.ToUuidWString().c_str(), L"not an archive");
    host = RecordingHost();
    work = Work();
    VerifyAll(*work);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(RegistryTestStore::Value(kRestartKey, mediumId.ToUuidWString().c_str(), type, value));
    work->ReportTotals();
    // With no archive verified there are no totals to report, so even the closing call sends
    // nothing.
    EXPECT_TRUE(host.sent.empty());
}

// The text becomes the last part of the test name, which must be unique within the suite. Any kind
// other than ARCH_DiskFileItem gives "Raw", so adding a third kind to the list below needs a name
// of its own here.
std::string KindName(const testing::TestParamInfo<ARCH_MediumKind>& info)
{
    return info.param == ARCH_DiskFileItem ? "Bkf" : "Raw";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ArchiveVerification, testing::Values(ARCH_DiskFileItem, ARCH_DiskMedium), KindName);

// A tape whose blocks [from, to) cannot be read: a read that reaches the
// stretch gives the blocks before it, then the error; a read inside it
// fails at once.
class DamagedTape : public seqmtest::CountingDevice {
public:
    DamagedTape(uint64_t from, uint64_t to) : CountingDevice(std::make_unique<SEQM_TapeIO>()), m_from(from), m_to(to)
    {
    }
    DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytes, uint64_t* next) override
    {
        // Reads inside the stretch never get to the device. With blocks 100 to 112 a read at 100
        // gives ERROR_CRC, no bytes and 101 as the next location, while a read at 112 goes
        // through.
        if (location >= m_from && location < m_to) {
            *bytes = 0;
            *next = location + 1;
            return ERROR_CRC;
        }
        // Set again on each read because the base class keeps it between calls. Before the stretch
        // it cuts a read of several blocks off at m_from; beyond the stretch no block can match
        // it, so reads succeed.
        failBlock = location < m_from ? m_from : ~0ull;
        return CountingDevice::Read(location, buffer, bytes, next);
    }

private:
    uint64_t m_from;
    uint64_t m_to;
};

// A tape of 300 blocks of 1024 bytes and a file mark, and three archives
// the catalogue records on it: blocks 0-49, 60-119 and 150-249.
class MediumScan : public aqmwtest::MediumWorkTest {
protected:
    static constexpr uint32_t kBlock = 1024;

    void SetUp() override
    {
        MediumWorkTest::SetUp();
        auto table = std::make_shared<PlatformMemoryTapeDriveTable>();
        PlatformTapeBinding binding;
        binding.image = scratch.file("tape.tap");
        binding.capacity = 1ull << 30;
        table->Bind(L"Tape5", binding);
        // The drive table is global to the process. The previous one is kept so that TearDown can
        // put it back, or later tests would still see this fixture's tape.
        m_previousTapes = PlatformSetTapeDriveTable(table);
        PlatformTapeResetTestState(L"Tape5");
        SEQM_StreamBuffer writer(std::make_unique<SEQM_TapeIO>());
        DWORD blockSize = kBlock;
        ASSERT_EQ(writer.Open(L"\\\\.\\Tape5", &blockSize, 2), 0u);
        const std::string data(300 * kBlock, 'd');
        ASSERT_EQ(writer.Write(data.data(), static_cast<DWORD>(data.size())), 0u);
        SEQM_StreamBuffer::FileMark mark;
        ASSERT_EQ(writer.WriteFileMark(mark), 0u);
        // The writer has to be finished with the drive before Scan opens the same tape through a
        // stream of its own.
        ASSERT_EQ(writer.Close(), 0u);

        tapeId = Id(0x70);
        DBAR_Medium medium;
        medium.SetMediumId(tapeId);
        medium.SetName(L"Tape 5");
        medium.SetFreeSpace(1ull << 30);
        DBAR_RegisterMedium(medium);
        DBAR_LogicalArchive record;
        record.SetId(Id(0x50));
        record.SetCreateTime(RWTime::now());
        // The second number of a location is the start block, and the size gives the extent: "003
        // 60" with 60 blocks covers 60 to 119. Blocks 50-59, 120-149 and 250-299 belong to no
        // archive.
        const std::pair<const wchar_t*, uint64_t> archives[] = {
            {L"003 0", 50 * kBlock}, {L"003 60", 60 * kBlock}, {L"003 150", 100 * kBlock}};
        unsigned char n = 0x61;
        for (const auto& [location, size] : archives) {
            record.AddPhysicalArchive(Id(n));
            // The increment comes after the id has been used for both adding and fetching, so the
            // archives get 0x61, 0x62 and 0x63 in the order of the table. The tests rely on these
            // ids.
            DBAR_PhysicalArchive& physical = record.GetPhysicalArchive(Id(n++));
            physical.SetMediumId(tapeId);
            physical.SetStartLocation(location);
            physical.SetTotalBytes(size);
        }
        DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(0x40)), L"Job T", record);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(tapeId.ToUuidWString()));
        info = std::make_unique<AELM_VerifyInfo>(&ticket);
        ASSERT_EQ(info->ReadFromJobTicket(), 0u);
        ASSERT_EQ(info->GetArchiveCount(), 3u);
    }

    void TearDown() override
    {
        PlatformSetTapeDriveTable(m_previousTapes);
        MediumWorkTest::TearDown();
    }

    // A scan of the tape with the blocks [from, to) unreadable.
    bool Scan(uint64_t from, uint64_t to)
    {
        SEQM_StreamBuffer stream(std::make_unique<DamagedTape>(from, to));
        DWORD blockSize = kBlock;
        EXPECT_EQ(stream.Open(L"\\\\.\\Tape5", &blockSize, 1), 0u);
        iAQMW_MediumVerification::SearchSettings settings;
        // The search distance is given in bytes, here four blocks. From bad block 100 the search
        // tries 101 and then moves on by four, so it lands on 113 and passes over 112 although
        // that block can be read.
        settings.skipStart = 4 * kBlock;
        iAQMW_MediumVerification work(host, tapeId, L"Tape 5", *info, settings);
        return work.ScanMedium(stream, {L"Tape 5", L"Drive 5", kBlock});
    }

    // Joins the parameters of all matching messages into one flat list. A second message of the
    // same kind would lengthen the list, so comparing it whole also proves that one message was
    // sent.
    std::vector<std::string> Only(int32_t code) const
    {
        std::vector<std::string> texts;
        for (const RecordingHost::Sent& message : host.sent) {
            if (message.data.GetCode() != code) continue;
            XGEN_TaskMessageData copy = message.data;
            for (const RWWString& parameter : copy.GetParams()) texts.push_back(Utf8(parameter.std()));
        }
        return texts;
    }

    DWORD Progress() const
    {
        std::string value;
        DWORD type = 0;
        EXPECT_TRUE(RegistryTestStore::Value(kProgressKey, tapeId.ToUuidWString().c_str(), type, value));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        DWORD block = 0;
        // The store hands the number back as raw bytes. Copying at most the size of a DWORD keeps
        // a longer value from overrunning the block, and a shorter one leaves the remaining bytes
        // zero.
        std::memcpy(&block, value.data(), std::min(value.size(), sizeof block));
        return block;
    }

    COMN_Guid tapeId;
    XTRM_JobTicket ticket;
    std::unique_ptr<AELM_VerifyInfo> info;
    RecordingHost host;
    std::shared_ptr<PlatformTapeDriveTable> m_previousTapes;
};

TEST_F(MediumScan, AnUnreadableStretchIsSteppedOverAndTheArchiveItTouchesReported)
{
    // A scan that meets unreadable blocks still returns true; false is what the abort test
    // expects.
    EXPECT_TRUE(Scan(100, 112));
    // The search tried 101, 105, 109 and found 113 readable.
    EXPECT_EQ(Only(AQMW_MSG_SCAN_UNREADABLE_REGION), (std::vector<std::string>{"100", "113", "Tape 5", "1"}));
    const std::vector<std::string> unreadable = Only(AQMW_MSG_SCAN_ARCHIVE_UNREADABLE);
    ASSERT_EQ(unreadable.size(), 5u);
    // Blocks 100 to 112 fall within the second archive alone, which covers 60 to 119. The last of
    // the five parameters is its start block.
    EXPECT_EQ(unreadable[0], Utf8(Id(0x62).ToUuidWString()));
    EXPECT_EQ(unreadable[4], "60");
    const std::vector<std::string> end = Only(AQMW_MSG_SCAN_END_OF_DATA);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(Only(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"Tape 5", "1", "1"}));
    EXPECT_EQ(host.Codes().back(), AQMW_MSG_SCAN_FINISHED);
    // Every block but the 13 skipped was read once.
    EXPECT_EQ(host.bytes, (300 - 13) * uint64_t(kBlock));
    EXPECT_EQ(host.statisticsKinds, (std::vector<int32_t>{2, 3}));
    // The recorded progress ends at the same block that the end-of-data message names.
    EXPECT_EQ(std::to_string(Progress()), end[0]);
}

TEST_F(MediumScan, AStretchUpToTheEndOfDataIsReportedWithoutANextBlock)
{
    // The stretch runs far past the 300 blocks written, so no later position can be read and "EOD"
    // takes the place of the next block. It begins inside the third archive, blocks 150 to 249.
    EXPECT_TRUE(Scan(200, 100000));
    EXPECT_EQ(Only(AQMW_MSG_SCAN_UNREADABLE_REGION), (std::vector<std::string>{"200", "EOD", "Tape 5", "1"}));
    EXPECT_NE(testsupport::ReadFile(logFile).find("Failed to find another valid position. Code = 1104"),
              std::string::npos);
    EXPECT_EQ(Only(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"Tape 5", "1", "1"}));
    EXPECT_EQ(Only(AQMW_MSG_SCAN_ARCHIVE_UNREADABLE)[0], Utf8(Id(0x63).ToUuidWString()));
}

TEST_F(MediumScan, ARestartValueStartsTheScanThereAndIsUsedOnce)
{
    // For a tape scan the restart value is a block number, not an archive id. Block 250 lies
    // beyond the damaged stretch and the last archive, so nothing is reported and blocks 250 to
    // 299 are read, 50 in all.
    RegistryTestStore::SetNumber(kRestartKey, tapeId.ToUuidWString().c_str(), 250);
    EXPECT_TRUE(Scan(100, 112));
    EXPECT_TRUE(Only(AQMW_MSG_SCAN_UNREADABLE_REGION).empty());
    EXPECT_EQ(host.bytes, 50u * kBlock);
    EXPECT_EQ(Only(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"Tape 5", "0", "0"}));
    EXPECT_NE(testsupport::ReadFile(logFile).find("Resuming verify of medium Tape 5 at location 250"),
              std::string::npos);
    std::string value;
    DWORD type = 0;
    EXPECT_FALSE(RegistryTestStore::Value(kRestartKey, tapeId.ToUuidWString().c_str(), type, value));
}

TEST_F(MediumScan, AnAbortEndsTheScanWithItsReportAndRecordsWhereItStopped)
{
    // Zero makes the host ask for the abort at the first test, before the scan has moved on from
    // block 0.
    host.abortAfterTests = 0;
    EXPECT_FALSE(Scan(100, 112));
    EXPECT_EQ(host.confirmations, 1);
    EXPECT_EQ(Only(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"Tape 5", "0", "0"}));
    // Progress() also checks that the value exists, so this shows that block 0 was really recorded
    // and is not just a default.
    EXPECT_EQ(Progress(), 0u);
}

}  // namespace
