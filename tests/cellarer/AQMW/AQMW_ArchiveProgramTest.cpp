// An "Archive" task taken by the real program from a coordinator: the
// application starts the archive service for it, the job lands in a .bkf
// of the disk medium and the coordinator hears that the task succeeded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ArchiveJob.h"
#include "CellarerProgram.h"

namespace {

class ArchiveProgram : public aqmwtest::CellarerProgram {
protected:
    aqmwtest::ArchiveJob m_job{m_root};
};

}  // namespace

TEST_F(ArchiveProgram, AnArchiveTaskRunsThroughTheProgramAndSucceeds)
{
    AddDiskMedium();
    m_fake.AddTask(0, m_job.Ticket({L"mtf:\\\\FILER\\arch1\\"}, true));
    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    std::vector<aqmwtest::json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 1u) << Log();
    EXPECT_EQ(finished[0]["failed"], 0) << Log();
    EXPECT_TRUE(
        aqmwtest::InOrder(result.output, {"Launching Archive task: 1", "Task: 1 started", "Task: 1 resources allocated",
                                          "Task: 1 is finished, status = successful"}));
    EXPECT_FALSE(m_fake.Incoming("TASKMSG").empty());
    size_t bkfs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(m_root.file("arch1")))
        bkfs += entry.path().extension() == ".bkf";
    EXPECT_EQ(bkfs, 1u);
    EXPECT_EQ(m_catalogue.Query("SELECT COUNT(*) FROM dbcs_archivefile"), "3");
}
