// Tasks of the verify and retrieve services run through the real program:
// the coordinator hands the task, the program's dispatch starts the
// service, and the task's messages and end reach the coordinator.
#include <algorithm>
#include <filesystem>

#include "AQMW/AQMW_Messages.h"
#include "AELM/AELM_Messages.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "CellarerProgram.h"
#include "MediumWorkTest.h"

namespace {

using namespace aqmwtest;

// The hex form in which the coordinator receives the task message.
std::string Sent(int32_t code, const std::vector<std::wstring>& parameters)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    for (const std::wstring& parameter : parameters) data.AddParameter(parameter);
    RWCString bytes;
    data.Serialize(bytes);
    return testsupport::Hex(bytes.std());
}

class CellarerTasks : public CellarerProgram {
protected:
    // A job archived as a .bkf on the disk medium \\FILER\arch1 (with its
    // files on \\FILER\jobs), written by this process with its own factory,
    // which it gives up before the program starts.
    COMN_Guid ArchiveOnDisk(const std::vector<JobFile>& files)
    {
        AddDiskMedium();
        std::filesystem::create_directories(m_root.file("jobs"));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER", L"jobs",
                                   PlatformUtf8ToWide(m_root.file("jobs")));
        for (const wchar_t* share : {L"jobs", L"arch1"}) {
            RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER\\ForkKinds", share, 1);
        }
        EXPECT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        EDSK_MediumFactory::ForgetDiskPaths();
        EDSK_MediumFactory::Register();
        SEQM_InstallSequentialMediaIO();
        CMTF_InstallTapeFormat();
        AMDM_MediumFactoryBase::Initialize(true);
        mediumId = EDSK_MediumFactory::GetDiskPaths().begin()->first;
        CatalogueDiskMedium(mediumId);
        const COMN_Guid archive = ArchiveJob(m_catalogue, mediumId, m_root.file("jobs"), files, ARCH_DiskFileItem,
                                             L"Job 1");
        EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
        AMDM_MediumFactoryBase::RegisterFactory(1, nullptr);
        AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker());
        EDSK_MediumFactory::ForgetDiskPaths();
        return archive;
    }

    COMN_Guid mediumId;
};

TEST_F(CellarerTasks, AMediumVerifyTaskVerifiesTheArchivesOfTheMediumItNames)
{
    const COMN_Guid archive = ArchiveOnDisk({{"J1/a.txt", "alpha", 0x11}, {"J1/b.txt", "bravo", 0x12}});
    const std::string ticket = m_root.file("verify.jt");
    jtfixture::WriteRawTicket(ticket,
                              "/KVR_LockJob false /KVR_ArchiveMediumId (" +
                                  PlatformWideToUtf8(mediumId.ToUuidWString()) + ")",
                              {});
    m_fake.AddTask(2, ticket);
    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;

    std::vector<std::string> sent;
    for (const json& message : m_fake.Incoming("TASKMSG")) sent.push_back(message["hex"]);
    const auto has = [&](const std::string& hex) { return std::find(sent.begin(), sent.end(), hex) != sent.end(); };
    EXPECT_TRUE(has(Sent(AQMW_MSG_SAVE_SET_VERIFIED, {L"2", archive.ToUuidWString(), L"Job 1"}))) << Log();
    EXPECT_TRUE(has(Sent(AQMW_MSG_VERIFY_TOTALS, {L"\\\\FILER\\arch1\\", L"1", L"0"}))) << Log();
    // No file summary for a verify.
    EXPECT_FALSE(has(Sent(AELM_MSG_FILES_PROCESSED, {L"0"})));
    const std::vector<json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["failed"], 0);
    EXPECT_TRUE(InOrder(result.output, {"Launching MediumVerify task: 1", "Task: 1 is finished, status = successful"}));
}

TEST_F(CellarerTasks, AMediumVerifyTaskForAMediumNobodyKnowsFails)
{
    AddDiskMedium();
    const std::string ticket = m_root.file("verify.jt");
    jtfixture::WriteRawTicket(ticket, "/KVR_LockJob false /KVR_ArchiveMediumId (7f7f7f7f-7f7f-7f7f-7f7f-7f7f7f7f7f7f)",
                              {});
    m_fake.AddTask(2, ticket);
    testsupport::ChildResult result = RunToEnd();
    EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
    const std::vector<json> finished = m_fake.Incoming("FINISH");
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]["failed"], 1);
    EXPECT_TRUE(InOrder(result.output, {"Launching MediumVerify task: 1", "Task: 1 is finished, status = failed"}));
}

}  // namespace
