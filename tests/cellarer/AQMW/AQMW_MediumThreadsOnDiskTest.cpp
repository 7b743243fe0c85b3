// The retrieve and verify medium threads run as the services run them: a
// mount request, one process request per archive and the finish request
// posted into the thread, everything it reports read from its parent
// mailbox, on a disk medium holding .bkf archives.
#include <algorithm>
#include <filesystem>

#include "AQMW/AQMW_MediumRetrieve.h"
#include "AQMW/AQMW_MediumVerify.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW_TestMailbox.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MediumWorkTest.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAQMW_MediumVerification.h"

using aqmwtest::JobFile;

namespace {

const std::vector<JobFile> kJob = {{"J1/a.txt", "alpha", 0x11}, {"J1/sub/b.txt", "bravo", 0x12}};

// The lines of one kind among what the thread sent.
std::vector<std::string> Only(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0) kept.push_back(line);
    }
    return kept;
}

class MediumThreadsOnDisk : public aqmwtest::MediumWorkTest {
protected:
    // Posts the requests and reads what comes back, up to the thread's end.
    std::vector<std::string> Run(AQMW_MediumThread& thread, const std::vector<AELM_ArchiveBase::Ptr>& archives)
    {
        EXPECT_TRUE(thread.Start());
        thread.RequestMountMedium();
        for (const AELM_ArchiveBase::Ptr& archive : archives) {
            thread.RequestProcessArchive(thread.GetMedium(), archive, false, true);
        }
        thread.RequestFinishMedium();
        std::vector<std::string> lines = parent.ReadThrough(MSGQ_MediumFinished::kTypeId);
        thread.Stop();
        return lines;
    }

    TestMailbox parent;
};

TEST_F(MediumThreadsOnDisk, TheRetrieveThreadRestoresTheArchiveAndGivesItBack)
{
    const COMN_Guid physicalId = Archive(kJob, ARCH_DiskFileItem);
    std::filesystem::remove_all(scratch.file("jobs/J1"));
    std::unique_ptr<AELM_ExistingArchive> loaded = ForRetrieve(physicalId, kJob);
    AELM_ArchiveBase::Ptr archive(loaded.release());
    COMN_ReferenceCountPointer<AQMW_MediumThread> thread(
        new AQMW_MediumRetrieve(parent, Medium(ARCH_DiskFileItem), false));
    const std::vector<std::string> lines = Run(*thread, {archive});

    for (const JobFile& file : kJob) {
        EXPECT_EQ(testsupport::ReadFile(Local(file.relative)), file.content);
    }
    EXPECT_EQ(archive->CountFilesInState3(), kJob.size());
    EXPECT_EQ(lines.front(), "Medium Thread Started");
    EXPECT_EQ(Only(lines, "Medium Progress Info"),
              (std::vector<std::string>{"Medium Progress Info 1054561 [2, " + PlatformWideToUtf8(physicalId.ToUuidWString()) +
                                            ", \\\\FILER\\arch1\\]",
                                        Only(lines, "Medium Progress Info 1054562").at(0),
                                        "Medium Progress Info 1054602 [2, \\\\FILER\\arch1\\]"}));
    EXPECT_EQ(Only(lines, "Process Archive").size(), 1u);
    // Each file counts its stream's bytes when read (45 here: the data and
    // the stream headers) and its size when checked, gathered into as few
    // updates as the thread likes, all before the archive goes back.
    uint64_t bytes = 0;
    for (const std::string& line : Only(lines, "Medium Thread Status Update ")) {
        bytes += std::stoull(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(bytes, 2 * 45 + std::string("alpha").size() + std::string("bravo").size());
    const auto processed = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.rfind("Process Archive", 0) == 0; });
    EXPECT_EQ(std::find_if(processed, lines.end(),
                           [](const std::string& line) { return line.rfind("Medium Thread Status Update", 0) == 0; }),
              lines.end());
    EXPECT_EQ(lines.back(), "Medium Thread Finished");
}

TEST_F(MediumThreadsOnDisk, TheVerifyThreadVerifiesEachArchiveAndReportsTheTotalsAtTheEnd)
{
    const COMN_Guid physicalId = Archive(kJob, ARCH_DiskFileItem);
    XTRM_JobTicket ticket;
    ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(mediumId.ToUuidWString()));
    AQMW_MediumVerify::VerifyInfoPtr info(new AELM_VerifyInfo(&ticket));
    ASSERT_EQ(info->ReadFromJobTicket(), 0u);
    AELM_ArchiveBase::Ptr archive = iAQMW_LoadArchiveToVerify(*info->ArchivesBegin());
    ASSERT_NE(archive.Get(), nullptr);
    COMN_ReferenceCountPointer<AQMW_MediumThread> thread(
        new AQMW_MediumVerify(parent, Medium(ARCH_DiskFileItem), info));
    const std::vector<std::string> lines = Run(*thread, {archive});

    const std::string name = PlatformWideToUtf8(thread->GetMediumName().std());
    EXPECT_EQ(Only(lines, "Medium Message"),
              (std::vector<std::string>{"Medium Message 1054640 [2, " + PlatformWideToUtf8(physicalId.ToUuidWString()) +
                                            ", Job 1]",
                                        "Medium Message 1054631 [" + name + ", 1, 0]"}));
    EXPECT_EQ(lines.back(), "Medium Thread Finished");
}

}  // namespace
