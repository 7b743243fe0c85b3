// "MediumVerify" tasks on a tape of the virtual library, run as the program
// runs them, in a probe: the job archived to the tape is verified archive by
// archive from the catalogue's records; a tape whose archives the catalogue
// no longer knows is scanned block by block to the end of its data. A
// record of the image flagged bad (as a drive reports an unreadable block)
// shows in the verdicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "AQMW/AQMW_Messages.h"
#include "ProbeTasks.h"

using namespace aqmwtest;

namespace {

constexpr const wchar_t* kProgressKey = L"Software\\Vesk\\Velmo\\1.0\\Default\\Archiver\\MediumVerifyProgress";

class VerifyTasks : public ProbeTasks {
protected:
    void SetUp() override
    {
        InitTapeLibrary(1, 1);
        const ProbeTask archived = Run(m_job->Ticket({L"\\Archive\\DLT"}, false));
        ASSERT_TRUE(archived.success) << Log();
        COMN_Guid id;
        id.FromString(m_db.Query("SELECT archivemedmid FROM dbcs_archmedm").c_str());
        m_tapeId = id.ToUuidString();
        m_archiveId = Uuid(m_db.Query("SELECT physicalarchiveid FROM dbcs_physicalarchive"));
        const std::vector<std::string> images = Files("root", ".tap");
        ASSERT_EQ(images.size(), 1u);
        m_image = images[0];
    }

    ProbeTask Verify() { return Run(m_job->MediumTicket(m_tapeId), {}, "MediumVerify", true); }

    // Flags the data record at the index of the image's records (marks
    // count) bad, in both its length words; answers its index.
    uint64_t FlagRecord(size_t index) const
    {
        std::string bytes = testsupport::ReadFile(m_image);
        const std::vector<ImageRecord> records = Records(bytes);
        EXPECT_LT(index, records.size());
        const ImageRecord record = records.at(index);
        EXPECT_NE(record.length, 0u) << "a mark";
        const uint32_t flagged = record.length | 0x80000000u;
        std::memcpy(&bytes[record.offset], &flagged, 4);
        std::memcpy(&bytes[record.offset + 4 + (record.length + 1) / 2 * 2], &flagged, 4);
        testsupport::WriteFile(m_image, bytes);
        return index;
    }

    // The index of the first data record after the nth mark of the image.
    size_t DataRecordAfterMark(int nth) const
    {
        const std::vector<ImageRecord> records = Records(testsupport::ReadFile(m_image));
        int marks = 0;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].length == 0) {
                ++marks;
            } else if (marks >= nth) {
                return i;
            }
        }
        return records.size();
    }

    // The tape's progress value is gone, as before its first verify.
    void ForgetProgress() const
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProgressKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
        RegDeleteValueW(key, PlatformUtf8ToWide(m_tapeId).c_str());
        RegCloseKey(key);
    }

    // The progress value of the tape: a block number, or an archive's id.
    std::string Progress() const
    {
        DWORD type = 0;
        std::string value;
        if (!RegistryTestStore::Value(kProgressKey, PlatformUtf8ToWide(m_tapeId).c_str(), type, value)) {
            return "none";
        }
        if (type == REG_DWORD) {
            DWORD block = 0;
            std::memcpy(&block, value.data(), std::min(value.size(), sizeof block));
            return std::to_string(block);
        }
        std::wstring text(value.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), value.data(), text.size() * sizeof(wchar_t));
        return PlatformWideToUtf8(text.c_str());
    }

    std::string m_tapeId;
    std::string m_archiveId;
    std::string m_image;
};

TEST_F(VerifyTasks, TheTapesArchiveIsVerifiedFromTheCatalogueAndAnUnreadableBlockCountsAgainstIt)
{
    ProbeTask task = Verify();
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_VERIFY_MEDIUM)[0], "VT0001");
    EXPECT_EQ(task.Params(AQMW_MSG_VERIFY_MEDIUM)[1], "1");
    EXPECT_EQ(task.Params(AQMW_MSG_SAVE_SET_VERIFIED), (std::vector<std::string>{"3", m_archiveId, "Job 1"})) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_VERIFY_TOTALS), (std::vector<std::string>{"VT0001", "1", "0"}));

    // The archive's data set begins after the label's mark: a block of it
    // cannot be read.
    FlagRecord(DataRecordAfterMark(1) + 1);
    task = Verify();
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success) << "the verify found damage" << Log();
    EXPECT_EQ(task.Count(AQMW_MSG_SAVE_SET_VERIFIED), 0u) << Log();
    ASSERT_EQ(task.Count(AQMW_MSG_SAVE_SET_VERIFY_ERRORS), 1u) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_SAVE_SET_VERIFY_ERRORS)[1], m_archiveId);
    EXPECT_EQ(task.Params(AQMW_MSG_VERIFY_TOTALS), (std::vector<std::string>{"VT0001", "0", "1"}));
}

// With no archive of the tape in the catalogue the whole tape is read to
// the end of its data; the block reached is kept for the operator. An
// unreadable block is stepped over and reported with the count of errors,
// and the task fails.
TEST_F(VerifyTasks, ATapeTheCatalogueHasNoArchiveOfIsScannedToTheEndOfData)
{
    m_db.Execute("DELETE FROM dbcs_archivefile");
    m_db.Execute("DELETE FROM dbcs_physicalarchive");
    ProbeTask task = Verify();
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_TRUE(task.success) << Log();
    EXPECT_EQ(task.Params(AQMW_MSG_VERIFY_MEDIUM), (std::vector<std::string>{"VT0001", "0", "0"}));
    const std::vector<std::string> end = task.Params(AQMW_MSG_SCAN_END_OF_DATA);
    ASSERT_EQ(end.size(), 1u) << Log();
    EXPECT_GT(std::stoull(end[0]), 2u);
    EXPECT_EQ(task.Params(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"VT0001", "0", "0"}));
    EXPECT_EQ(task.Count(AQMW_MSG_SCAN_UNREADABLE_REGION), 0u);
    std::string value;
    DWORD type = 0;
    ASSERT_TRUE(RegistryTestStore::Value(kProgressKey, PlatformUtf8ToWide(m_tapeId).c_str(), type, value));
    DWORD reached = 0;
    std::memcpy(&reached, value.data(), std::min(value.size(), sizeof reached));
    EXPECT_EQ(std::to_string(reached), end[0]);

    // Every record and mark of the image is one block of the tape; the
    // drive moves past the block it cannot read, and the region is
    // reported from where the tape then stands.
    const uint64_t bad = FlagRecord(DataRecordAfterMark(1) + 1);
    task = Verify();
    ASSERT_TRUE(task.finished) << Log();
    EXPECT_FALSE(task.success) << "the scan found damage" << Log();
    const std::vector<std::string> region = task.Params(AQMW_MSG_SCAN_UNREADABLE_REGION);
    ASSERT_EQ(region.size(), 4u) << Log();
    EXPECT_EQ(region[0], std::to_string(bad + 1));
    EXPECT_GT(std::stoull(region[1]), std::stoull(region[0]));
    EXPECT_EQ(region[2], "VT0001");
    EXPECT_EQ(region[3], "0");
    EXPECT_EQ(task.Params(AQMW_MSG_SCAN_END_OF_DATA), end);
    EXPECT_EQ(task.Params(AQMW_MSG_SCAN_FINISHED), (std::vector<std::string>{"VT0001", "0", "1"}));
}

// What a verify gave: its messages in order and its outcome, the progress
// value it left for the operator, and the catalogue's rows it wrote: the
// tape's name and the statistics rows (without their number, time and
// rate, which differ from run to run).
struct VerifyResults {
    std::vector<std::string> messages;
    bool success = false;
    std::string progress;
    std::string tapeName;
    std::string statistics;

    bool operator==(const VerifyResults& other) const
    {
        return messages == other.messages && success == other.success && progress == other.progress &&
               tapeName == other.tapeName && statistics == other.statistics;
    }
};

std::ostream& operator<<(std::ostream& out, const VerifyResults& results)
{
    out << (results.success ? "successful" : "failed") << ", progress " << results.progress << ", tape "
        << results.tapeName << ", statistics " << results.statistics << ", messages:";
    for (const std::string& message : results.messages)
        out << "\n  " << message;
    return out;
}

// With one catalogue connection in the process ("MaximumConnectionCount"
// 1) a verify gives what it gives with the default count: its service
// reads the tape's record and writes the name the library gives it, reads
// each archive's rows and then the archive's record, while the medium
// thread verifies the archive before and records its statistics. The tape
// holds three archives, the first damaged; the catalogue may know the
// tape by an older name, or have forgotten its archives (a scan).
TEST_F(VerifyTasks, AVerifyWithOneCatalogueConnectionGivesWhatItGivesWithMany)
{
    RegistryTestStore::SetNumber(ArchiveJob::Section(L"Archiver").c_str(), L"MaxFilesPerArchive", 1);
    ASSERT_TRUE(Run(m_job->Ticket({L"\\Archive\\DLT"}, false)).success) << Log();
    ASSERT_EQ(Rows("dbcs_physicalarchive"), 3);
    FlagRecord(DataRecordAfterMark(1) + 1);
    m_probeLimitMs = 120000;
    struct Case {
        const char* what;
        const char* nameInCatalogue;
        bool catalogueForgetsTheArchives;
        int32_t totalsCode;
        std::vector<std::string> totals;  // as the run with the default count reports them
    };
    const auto verify = [this](const Case& c, unsigned long connections) {
        cataloguetest::CatalogueTestDatabase::SetNumber(L"MaximumConnectionCount", connections);
        m_db.Execute(std::string("UPDATE dbcs_archmedm SET archivemedmname = '") + c.nameInCatalogue + "'");
        const std::string before = m_db.Query("SELECT COALESCE(MAX(archioerrorno), 0) FROM dbcs_archioerr");
        ForgetProgress();
        const ProbeTask task = Verify();
        EXPECT_TRUE(task.finished) << Log();
        VerifyResults results;
        for (const nlohmann::json& message : task.messages)
            results.messages.push_back(message["code"].dump() + " " + message["params"].dump());
        results.success = task.success;
        results.progress = Progress();
        results.tapeName = m_db.Query("SELECT archivemedmname FROM dbcs_archmedm");
        results.statistics = m_db.ClientQuery(
            "SELECT archioerrormedmid, archioerrormedmloc, archioerrorkindcd, archioerrorphysicalarchiveid,"
            " archioerrordriveid, archioerrorpermanenterrors, archioerrorcorrectederrors, archioerrorretries,"
            " archioerrordatatransferred FROM dbcs_archioerr WHERE archioerrorno > " +
            before + " ORDER BY archioerrorno");
        return results;
    };
    for (const Case& c : {Case{"archives", "VT0001", false, AQMW_MSG_VERIFY_TOTALS, {"VT0001", "2", "1"}},
                          Case{"archives of a tape renamed", "OLD0001", false, AQMW_MSG_VERIFY_TOTALS,
                               {"VT0001", "2", "1"}},
                          Case{"scan", "VT0001", true, AQMW_MSG_SCAN_FINISHED, {"VT0001", "0", "1"}}}) {
        if (c.catalogueForgetsTheArchives) {
            m_db.Execute("DELETE FROM dbcs_archivefile");
            m_db.Execute("DELETE FROM dbcs_physicalarchive");
        }
        const VerifyResults many = verify(c, 128);  // the default
        EXPECT_NE(std::find(many.messages.begin(), many.messages.end(),
                            std::to_string(c.totalsCode) + " " + nlohmann::json(c.totals).dump()),
                  many.messages.end())
            << c.what << ": " << many;
        EXPECT_EQ(many.tapeName, "VT0001") << c.what;
        EXPECT_EQ(verify(c, 1), many) << c.what << ": " << Log();
    }
}

}  // namespace
