// The verify service as the task manager sees it: started with a ticket
// that names a disk medium, it hands the medium's archives to one verify
// thread and finishes the task with the thread's verdicts, without the
// file summary.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "AELM/AELM_Messages.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_VerifyService.h"
#include "AQMW_TestMailbox.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MediumWorkTest.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"

using aqmwtest::JobFile;

namespace {

const std::vector<JobFile> kFirst = {{"J1/a.txt", "alpha", 0x11}, {"J1/b.txt", "bravo", 0x12}};
const std::vector<JobFile> kSecond = {{"J2/c.txt", "charlie", 0x21}};

// A verify whose handler runs out of memory as an archive comes back: the
// one way past its steps' own catch (a COMN_Exception there fails the task
// and the thread finishes behind what it holds).
class OutOfMemoryVerify : public AQMW_VerifyService {
public:
    using AQMW_VerifyService::AQMW_VerifyService;

protected:
    void OnArchiveProcessed(MSGQ_ProcessArchive*) override { throw std::bad_alloc(); }
};

class VerifyService : public aqmwtest::MediumWorkTest {
protected:
    // Runs a task for the medium and answers the task messages it sent, in
    // order, up to its end; success is the task's outcome.
    template <typename Service = AQMW_VerifyService>
    std::vector<int32_t> RunTask(const std::wstring& mediumText, bool& success,
                                 std::vector<std::vector<std::string>>* parameters = nullptr, bool abortAtOnce = false)
    {
        auto* ticket = new XTRM_JobTicket;
        ticket->GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(mediumText));
        TestMailbox parent;
        MTHR_MessageQueue pool;
        Service service(parent, pool, 7, ticket);
        EXPECT_TRUE(service.Start());
        if (abortAtOnce) service.SendAbortRequest(XGEN_TaskMessageData());
        std::vector<int32_t> codes;
        for (;;) {
            std::unique_ptr<MTHR_MessageBase> message = parent.Next();
            if (!message) break;
            if (auto* task = dynamic_cast<MSGQ_SendTaskMessage*>(message.get())) {
                XGEN_TaskMessageData data = task->GetData();
                codes.push_back(data.GetCode());
                if (onCode) onCode(data.GetCode());
                if (parameters != nullptr) {
                    std::vector<std::string> texts;
                    for (const RWWString& text : data.GetParams()) texts.push_back(PlatformWideToUtf8(text.std()));
                    parameters->push_back(texts);
                }
            } else if (auto* finished = dynamic_cast<MSGQ_ServiceFinished*>(message.get())) {
                success = finished->IsSuccess();
                delete finished->GetJobTicket();
                break;
            }
        }
        service.Stop();
        return codes;
    }

    // Told each task message's code as it arrives.
    std::function<void(int32_t)> onCode;
};

TEST_F(VerifyService, TheArchivesOfTheMediumAreVerifiedAndTheTotalsReported)
{
    const COMN_Guid first = Archive(kFirst, ARCH_DiskFileItem, L"Job 1");
    const COMN_Guid second = Archive(kSecond, ARCH_DiskFileItem, L"Job 2");
    bool success = false;
    std::vector<std::vector<std::string>> parameters;
    const std::vector<int32_t> codes = RunTask(mediumId.ToUuidWString(), success, &parameters);
    EXPECT_TRUE(success);
    EXPECT_EQ(codes, (std::vector<int32_t>{AQMW_MSG_SERVICE_STARTED, AQMW_MSG_VERIFY_MEDIUM, AQMW_MSG_SAVE_SET_VERIFIED,
                                           AQMW_MSG_SAVE_SET_VERIFIED, AQMW_MSG_VERIFY_TOTALS}));
    ASSERT_EQ(parameters.size(), codes.size());
    EXPECT_EQ(parameters[1][1], "2");
    EXPECT_EQ(parameters[2][0], "2");
    EXPECT_EQ(parameters[3][0], "1");
    EXPECT_EQ(parameters[4][1], "2");
    EXPECT_EQ(parameters[4][2], "0");
    (void)first;
    (void)second;
}

// The thread gets the archives a few at a time, the next as one comes
// back: every archive is still verified once, in the catalogue's order, and
// one without catalogued files is only counted.
TEST_F(VerifyService, AMediumWithMoreArchivesThanTheThreadHoldsAtOnceHasEachVerifiedInTurn)
{
    const std::vector<std::vector<JobFile>> jobs = {
        {{"K1/a.txt", "a", 0x31}, {"K1/b.txt", "b", 0x32}},
        {{"K2/c.txt", "c", 0x33}},
        {{"K3/d.txt", "d", 0x34}},
        {{"K4/e.txt", "e", 0x35}, {"K4/f.txt", "f", 0x36}, {"K4/g.txt", "g", 0x37}},
        {{"K5/h.txt", "h", 0x38}},
        {{"K6/i.txt", "i", 0x39}, {"K6/j.txt", "j", 0x3A}, {"K6/k.txt", "k", 0x3B}, {"K6/l.txt", "l", 0x3C}},
    };
    std::vector<COMN_Guid> archives;
    for (const std::vector<JobFile>& files : jobs)
        archives.push_back(Archive(files, ARCH_DiskFileItem, L"Job 1"));
    db->Execute("DELETE FROM dbcs_archivefile WHERE physicalarchiveid = " +
                cataloguetest::Quote(archives[2].ToAscii85String()));
    bool success = false;
    std::vector<std::vector<std::string>> parameters;
    const std::vector<int32_t> codes = RunTask(mediumId.ToUuidWString(), success, &parameters);
    EXPECT_TRUE(success);
    std::vector<std::string> verified;
    std::vector<std::string> empty;
    for (size_t i = 0; i < codes.size() && i < parameters.size(); ++i) {
        if (codes[i] == AQMW_MSG_SAVE_SET_VERIFIED) verified.push_back(parameters[i][0]);
        if (codes[i] == AQMW_MSG_EMPTY_ARCHIVES) empty.push_back(parameters[i][0]);
    }
    EXPECT_EQ(verified, (std::vector<std::string>{"2", "1", "3", "1", "4"}));
    EXPECT_EQ(empty, (std::vector<std::string>{"1"}));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AQMW_MSG_VERIFY_TOTALS), 1);
}

// An abort while archives wait to be read still ends the task, failed.
TEST_F(VerifyService, AnAbortBeforeEveryArchiveWasHandedOverEndsTheTaskFailed)
{
    for (unsigned char n = 0; n < 5; ++n) {
        const std::string folder = "M" + std::to_string(n) + "/";
        Archive({{folder + "a.txt", "a", static_cast<unsigned char>(0x41 + 2 * n)},
                 {folder + "b.txt", "b", static_cast<unsigned char>(0x42 + 2 * n)}},
                ARCH_DiskFileItem, L"Job 1");
    }
    bool success = true;
    RunTask(mediumId.ToUuidWString(), success, nullptr, true);
    EXPECT_FALSE(success);
}

// A disk medium keeps its archives as raw folders and .bkf files, each
// read back by its own kind's means from its catalogue record; it has no
// block stream to scan. With a raw and a .bkf archive listed both are
// verified; once the catalogue lists none (its only archive gone, as the
// start removes what a killed archive left) the verify says that the
// medium holds nothing to verify and ends as an empty medium's does,
// never with an assertion.
TEST_F(VerifyService, ADiskMediumIsVerifiedArchiveByArchiveAndOneWithoutArchivesSaysSo)
{
    const COMN_Guid raw = Archive(kFirst, ARCH_DiskMedium, L"Job 1");
    const COMN_Guid bkf = Archive(kSecond, ARCH_DiskFileItem, L"Job 2");
    bool success = false;
    std::vector<std::vector<std::string>> parameters;
    std::vector<int32_t> codes = RunTask(mediumId.ToUuidWString(), success, &parameters);
    EXPECT_TRUE(success);
    EXPECT_EQ(codes, (std::vector<int32_t>{AQMW_MSG_SERVICE_STARTED, AQMW_MSG_VERIFY_MEDIUM, AQMW_MSG_SAVE_SET_VERIFIED,
                                           AQMW_MSG_SAVE_SET_VERIFIED, AQMW_MSG_VERIFY_TOTALS}));
    ASSERT_EQ(parameters.size(), codes.size());
    EXPECT_EQ(parameters[2][1], raw.ToUuidString());
    EXPECT_EQ(parameters[3][1], bkf.ToUuidString());

    db->Execute("DELETE FROM dbcs_archivefile");
    db->Execute("DELETE FROM dbcs_physicalarchive");
    std::filesystem::remove_all(scratch.file("arch1"));
    std::filesystem::create_directories(scratch.file("arch1"));
    parameters.clear();
    success = false;
    codes = RunTask(mediumId.ToUuidWString(), success, &parameters);
    EXPECT_TRUE(success);
    ASSERT_EQ(codes, (std::vector<int32_t>{AQMW_MSG_SERVICE_STARTED, AQMW_MSG_VERIFY_MEDIUM,
                                           AQMW_MSG_VERIFY_NOTHING_ON_MEDIUM}));
    ASSERT_EQ(parameters.size(), codes.size());
    EXPECT_EQ(parameters[1], (std::vector<std::string>{"\\\\FILER\\arch1\\", "0", "0"}));
    EXPECT_EQ(parameters[2], std::vector<std::string>{"\\\\FILER\\arch1\\"});
    const std::string log = testsupport::ReadFile(logFile);
    EXPECT_EQ(log.find("Assertion failed"), std::string::npos) << log;
}

// The verify thread has the medium, the second archive queued, when the
// service's handler fails as the first comes back: the task ends failed
// with 1054522 and the thread's totals, and the thread is stopped and gives
// the medium back before the task ends, so that the next verify runs.
TEST_F(VerifyService, AVerifyEndedByAnExceptionGivesItsMediumBackForTheNextOne)
{
    Archive(kFirst, ARCH_DiskFileItem, L"Job 1");
    Archive(kSecond, ARCH_DiskFileItem, L"Job 2");
    bool success = true;
    std::vector<int32_t> codes = RunTask<OutOfMemoryVerify>(mediumId.ToUuidWString(), success);
    EXPECT_FALSE(success);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AQMW_MSG_VERIFY_TOTALS), 1);
    try {
        Medium(ARCH_DiskFileItem)->Lock(0).ReleaseNow();
    } catch (const COMN_Exception&) {
        FAIL() << "the medium is still locked";
    }
    codes = RunTask(mediumId.ToUuidWString(), success);
    EXPECT_TRUE(success);
    EXPECT_EQ(codes, (std::vector<int32_t>{AQMW_MSG_SERVICE_STARTED, AQMW_MSG_VERIFY_MEDIUM, AQMW_MSG_SAVE_SET_VERIFIED,
                                           AQMW_MSG_SAVE_SET_VERIFIED, AQMW_MSG_VERIFY_TOTALS}));
}

// The disk medium's share is down as the verify begins (its folder renamed
// away): the task waits for the medium as for an offline one, once, and
// goes on when the folder is back; the wait is not shown again as the
// archives come back or as the medium thread ends, and the task succeeds.
TEST_F(VerifyService, ADiskMediumWhoseShareComesBackIsVerifiedWithoutTheWaitShownAgain)
{
    RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", L"RetryTimeout", 20);
    Archive(kFirst, ARCH_DiskFileItem, L"Job 1");
    Archive(kSecond, ARCH_DiskFileItem, L"Job 2");
    const std::string share = scratch.file("arch1");
    const std::string away = scratch.file("arch1-away");
    std::filesystem::rename(share, away);
    onCode = [&](int32_t code) {
        if (code == AQMW_MSG_WAITING_MEDIUM_OFFLINE && std::filesystem::exists(away)) std::filesystem::rename(away, share);
    };
    bool success = false;
    const std::vector<int32_t> codes = RunTask(mediumId.ToUuidWString(), success);
    EXPECT_TRUE(success);
    EXPECT_EQ(codes, (std::vector<int32_t>{AQMW_MSG_SERVICE_STARTED, AQMW_MSG_VERIFY_MEDIUM,
                                           AQMW_MSG_WAITING_MEDIUM_OFFLINE, AQMW_MSG_SAVE_SET_VERIFIED,
                                           AQMW_MSG_SAVE_SET_VERIFIED, AQMW_MSG_VERIFY_TOTALS}));
}

TEST_F(VerifyService, AMediumTheCatalogueDoesNotKnowFailsTheTask)
{
    bool success = true;
    const std::vector<int32_t> codes = RunTask(Id(0x99).ToUuidWString(), success);
    EXPECT_FALSE(success);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), AQMW_MSG_SERVICE_STARTED);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), AQMW_MSG_VERIFY_MEDIUM), 0);
}

}  // namespace
