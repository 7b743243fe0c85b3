/*
 * Runs a service thread against a scripted work step and medium threads played by the test, and
 * compares what the manager receives, put into text lines, with what is expected. A test sets the
 * service's hooks and adds its puppets first, then starts the service, posts messages under the
 * puppets' ids into its mailbox and reads the manager's mailbox up to a message of a given type.
 * These reads keep the two threads in step: once a line has arrived, the service has got at least
 * that far. Lines not yet read come out with the next read, so the lists expected at a task's end
 * also hold what earlier messages brought about. A task that waits for its puppets ends when the
 * last of them has reported its end.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_ArchiveParser.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "AQMW_TestMailbox.h"
#include "AQMW_TestThreads.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_AbortConfirmation.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumMounted.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStarted.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "MSGQ/MSGQ_WaitingForMedium.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

typedef std::vector<std::string> Lines;

const int32_t kServiceFinished = MSGQ_ServiceFinished::kTypeId;

// Builds the message data that the puppets and abort requests carry. Without a parameter none is
// added, and the line then shows the bare code without brackets.
XGEN_TaskMessageData Data(int32_t code, int32_t flag = 0, const wchar_t* parameter = nullptr)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    data.SetFlag(flag);
    if (parameter != nullptr) {
        data.AddParameter(parameter);
    }
    return data;
}

// The fixture owns one manager mailbox and one service on it, which is not started by the set-up,
// so that a test can fill in the hooks and puppets beforehand.
class ServiceThread : public testing::Test {
protected:
    void TearDown() override
    {
        // The thread must have ended before its exit code is read: a running one reports
        // STILL_ACTIVE, which would fail the comparison with 0.
        service.Stop();
        DWORD code = 0;
        GetExitCodeThread(service.GetHandle(), &code);
        if (endsCleanly) {
            EXPECT_EQ(code, 0u) << "the service's loop ended by an exception";
        }
    }

    // Starts the service; the lines of its start up to the resources message.
    Lines Start()
    {
        // The resources message follows the work step, so whatever the step itself sends is among
        // the lines returned here.
        EXPECT_TRUE(service.Start());
        return parent.ReadThrough(MSGQ_ServiceResourcesAllocated::kTypeId);
    }

    // Posts a puppet's message into the service's mailbox.
    template <typename M, typename... Args>
    void From(size_t puppet, Args... args)
    {
        // The puppet's id goes in front of the message's own arguments, as the service tells its
        // medium threads apart by it. An index without a puppet throws from at() instead of
        // posting under a wrong id.
        service.Post(M(service.ids.at(puppet), args...));
    }

    // Every puppet reports its end; the lines up to the service's end.
    Lines FinishAll()
    {
        // Puppets that never reported a start are ended too. The lines returned begin with
        // everything the manager had not read before the call.
        for (size_t i = 0; i < service.ids.size(); ++i) {
            From<MSGQ_MediumFinished>(i, COMN_Guid());
        }
        return parent.ReadThrough(kServiceFinished);
    }

    // Cleared by a test that lets an exception end the loop on purpose, where the exit code is -1
    // and the check in TearDown would fail.
    bool endsCleanly = true;
    // The order of these members matters: the log's path is made from the scratch directory and
    // the service is built on the mailbox, so each has to exist before its user and is destroyed
    // after it.
    testsupport::TempDir scratch;
    testsupport::ScopedEnv log{"VELMO_LOG_FILE", scratch.file("log")};
    TestMailbox parent;
    TestService service{parent};
};

// The summary goes to the manager with the end, which prints it after the
// lines of the task's earlier messages.
TEST_F(ServiceThread, AServiceWithoutWorkStartsAndFinishesAtOnce)
{
    EXPECT_EQ(Start(), (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                              "Service Thread Resources Allocated"}));
    EXPECT_EQ(parent.ReadThrough(kServiceFinished),
              (Lines{"Send Task Message 1054507 [0]", "Send Task Message 1054600", "Service Thread Finished"}));
    EXPECT_EQ(WaitForSingleObject(service.GetHandle(), 10000), WAIT_OBJECT_0) << "the loop ended";
    // No archive was handed back, so each count is 0, and the status is still successful because
    // nothing cleared it.
    EXPECT_EQ(parent.summary, "Finished Archive task: 42, status: successful\nTotal files to process = 0\n"
                              "Files successfully processed = 0\nFailed Files = 0\nRecovered Failures = 0");
}

// With the success flag cleared and no files counted, the two summary messages 1054507 and 1054600
// of a successful empty task are left out and the end follows directly.
TEST_F(ServiceThread, AFailedServiceWithoutFilesSendsNoCounts)
{
    service.run = [](TestService& self) {
        self.ClearSuccess();
        return false;
    };
    Start();
    EXPECT_EQ(parent.ReadThrough(kServiceFinished), (Lines{"Service Thread Finished"}));
}

// The clean-up at the task's end cannot reach the jacket directory: its
// failure is relayed with the code that names the server and fails the
// task, which still finishes; the thread ends as after any task, not by
// the exception.
TEST_F(ServiceThread, ACleanUpThatFailsIsReportedAndTheTaskStillFinishes)
{
    service.cleanup = [](TestService&) -> bool {
        throw COMN_Exception(ARCH_MSG_JACKET_SERVER_CORBA, L"CORBA system exception on SetJacketOnlineState", L"test",
                             1);
    };
    ASSERT_TRUE(service.Start());
    EXPECT_EQ(parent.ReadThrough(kServiceFinished),
              (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                     "Service Thread Resources Allocated", "Send Task Message 1054057", "Service Thread Finished"}));
    EXPECT_EQ(WaitForSingleObject(service.GetHandle(), 10000), WAIT_OBJECT_0);
    // Preset to a value other than the expected 0, so that a query that fails and leaves it
    // untouched does not pass.
    DWORD code = 1;
    GetExitCodeThread(service.GetHandle(), &code);
    EXPECT_EQ(code, 0u);
    EXPECT_FALSE(service.IsSuccess());
}

// Unlike a failing clean-up, an exception from the work step ends the thread's loop: the manager
// still gets a message and the end of the task, but the thread's exit code is -1.
TEST_F(ServiceThread, AnExceptionInTheWorkStepFinishesTheTaskAsFailed)
{
    service.run = [](TestService&) -> bool { throw COMN_Exception(4711, L"work failed", L"test", 1); };
    ASSERT_TRUE(service.Start());
    // The resources message goes out even though the step threw, ahead of the error's own message.
    EXPECT_EQ(parent.ReadThrough(kServiceFinished),
              (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                     "Service Thread Resources Allocated", "Send Task Message 1054522", "Service Thread Finished"}));
    std::unique_ptr<MTHR_MessageBase> none;
    // Nothing may follow the end message, neither a summary nor a second end.
    EXPECT_FALSE(parent.Get(none));
    EXPECT_EQ(WaitForSingleObject(service.GetHandle(), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(service.GetHandle(), &code);
    EXPECT_EQ(code, static_cast<DWORD>(-1));
    EXPECT_FALSE(service.IsSuccess());
    EXPECT_NE(testsupport::ReadFile(scratch.file("log")).find("Cleaning up thread after unhandled exception."),
              std::string::npos);
    endsCleanly = false;
}

// The percent is 5 + 95 * done / total in whole numbers, from the sum of all bytes so far, and is
// sent when it is higher than the last one. After 1 + 9 bytes of 200 it is 5 + 4.75, cut to 9.
TEST_F(ServiceThread, PercentCompleteRisesInWholeStepsUpToTheTotal)
{
    service.run = [](TestService& self) {
        self.SetTotalBytes(200);
        self.AddProgress(1);     // 5 + 95 * 1 / 200 = 5: not higher than the start
        self.AddProgress(9);     // 9
        self.AddProgress(0);     // nothing
        self.AddProgress(1000);  // capped at the total: 100
        self.AddProgress(5);     // nothing more
        return false;
    };
    // Five calls lead to two updates, and both stand before the resources message because the step
    // sent them.
    EXPECT_EQ(Start(),
              (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]", "Service Thread Status Update 9",
                     "Service Thread Status Update 100", "Service Thread Resources Allocated"}));
}

// The stored value replaces the 5 in 5 + 95 * done / total. Half of the total then gives 52 from a
// floor of 5 and 50 from a floor of 0. With 150 the floor is taken as 100, nothing can rise above
// it, and no percent is printed.
TEST(AQMWServicePercent, TheInitialPercentIsTheFloorAndCountsAsAtMost100)
{
    struct Case {
        const char* stored;  // nullptr: the default, 5
        const char* printed;
    } cases[] = {{nullptr, "52 100 "}, {"0", "1 50 100 "}, {"150", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "default");
        RegistryTestStore store;
        if (c.stored != nullptr) {
            // Has to be stored before the child process starts, since the percents it prints
            // depend on the value.
            RegistryTestStore::SetNumber(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver",
                                         L"InitialPercentComplete", static_cast<DWORD>(std::stoul(c.stored)));
        }
        testsupport::TempDir dir;
        auto run = testsupport::RunChild({AQMW_PROBE, "percent"}, {{"VELMO_LOG_FILE", dir.file("log")}});
        // An empty list of percents is a valid result for 150, so the exit code is what tells it
        // from a child that failed.
        EXPECT_EQ(run.exitCode, 0) << run.error;
        std::string percents;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            // Other output of the child is passed over. The prefix is 8 characters long, and each
            // number is followed by a space, which is why the expected strings end in one.
            if (line.rfind("percent ", 0) == 0) {
                percents += line.substr(8) + " ";
            }
        }
        EXPECT_EQ(percents, c.printed) << run.output;
    }
}

// A total of 0 is taken as 1, which keeps the division defined: the first byte gives 5 + 95 * 1 /
// 1 = 100.
TEST_F(ServiceThread, ZeroTotalBytesCountAsOne)
{
    service.run = [](TestService& self) {
        self.SetTotalBytes(0);
        self.AddProgress(1);
        return false;
    };
    EXPECT_EQ(Start(), (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                              "Service Thread Status Update 100", "Service Thread Resources Allocated"}));
    EXPECT_NE(testsupport::ReadFile(scratch.file("log"))
                  .find("Zero total bytes requested for processing by service 'Archive' - percent complete will not "
                        "be reported for task"),
              std::string::npos);
}

TEST_F(ServiceThread, AnIncompleteTicketFailsTheParseAndTheTask)
{
    // The work step uses the ticket by reference on the service's thread. Start reads up to the
    // resources message, which follows the step, so the ticket is no longer in use when the test
    // returns.
    XTRM_JobTicket ticket;
    service.run = [&ticket](TestService& self) {
        AELM_ArchiveParser parser(&ticket, self.GetBlackList());
        // The parse reports the incomplete ticket by its return value and a task message, so no
        // exception reaches the loop and the thread ends with exit code 0.
        EXPECT_FALSE(self.ParseJobTicket(parser));
        return false;
    };
    EXPECT_EQ(Start(), (Lines{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                              "Send Task Message 1054516", "Service Thread Resources Allocated"}));
    // The failed parse has cleared the success flag and there are no files, so the summary
    // messages are left out.
    EXPECT_EQ(parent.ReadThrough(kServiceFinished), (Lines{"Service Thread Finished"}));
    EXPECT_FALSE(service.IsSuccess());
    EXPECT_NE(testsupport::ReadFile(scratch.file("log"))
                  .find("COMN_Exception exception thrown while extracting the list of files to process for task: 42"),
              std::string::npos);
}

// The work step sets no total, so the 500 bytes have nothing to be measured against. A status
// update would show up in front of the summary lines.
TEST_F(ServiceThread, ProgressWithoutATotalIsNotReported)
{
    service.AddPuppets(1);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    From<MSGQ_MediumStatusUpdate>(0, uint64_t(500));
    EXPECT_EQ(FinishAll(),
              (Lines{"Send Task Message 1054507 [0]", "Send Task Message 1054600", "Service Thread Finished"}));
}

TEST_F(ServiceThread, BytesOfMediumThreadsMoveThePercent)
{
    service.AddPuppets(1);
    service.run = [](TestService& self) {
        self.SetTotalBytes(1000);
        return true;
    };
    Start();
    From<MSGQ_MediumStarted>(0);
    From<MSGQ_MediumStatusUpdate>(0, uint64_t(500));
    auto status = parent.Expect<MSGQ_ServiceStatusUpdate>();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->GetPercentComplete(), 52);  // 5 + 95 * 500 / 1000
    // The service waits for its puppet's end, so the test reports it to let the task finish by
    // itself.
    FinishAll();
}

TEST_F(ServiceThread, FileErrorsAndWarningsAreRelayedWithinTheirBudgets)
{
    service.AddPuppets(1);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    for (int i = 0; i < 21; ++i) {
        // The running number as parameter shows which messages got through: 0 to 19 do, 20 does
        // not.
        From<MSGQ_FileError>(0, Data(1054504, 0, std::to_wstring(i).c_str()), 2);
    }
    From<MSGQ_FileError>(0, Data(1054519), 1);
    From<MSGQ_FileError>(0, Data(1054520), 3);
    // Nothing was read since the start, so this one list holds all the relayed messages in their
    // order.
    Lines lines = FinishAll();
    Lines expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back("Send Task Message 1054504 [" + std::to_string(i) + "]");
    }
    expected.push_back("Send Task Message 1054554");  // the 20th used the budget up; the 21st is not relayed
    expected.push_back("Send Task Message 1054519");  // warnings have their own budget
    expected.push_back("Send Task Message 1054520");  // another class is only relayed
    expected.push_back("Send Task Message 1054507 [0]");
    expected.push_back("Send Task Message 1054600");
    expected.push_back("Service Thread Finished");
    EXPECT_EQ(lines, expected);
}

TEST_F(ServiceThread, ATicketThatStopsAtTheFirstFileErrorAbortsTheTaskOnce)
{
    // The ticket's maximum-archival-errors value: 1 aborts at the first file
    // error, 2 at the first error or warning, 0 never. Two more of the same
    // class follow the first: they are relayed, and no abort is sent again.
    struct Case {
        int32_t limit;
        int32_t firstClass;  // of the first file message: 1 warning, 2 error
        bool aborts;
    };
    const Case cases[] = {{1, 2, true}, {1, 1, false}, {2, 1, true}, {0, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", class " + std::to_string(c.firstClass));
        // Each case needs a mailbox and a service of its own, because a service runs a single
        // task. The fixture's own service stays unstarted here.
        TestMailbox mailbox;
        TestService task(mailbox);
        task.AddPuppets(2);
        XTRM_JobTicket ticket;
        ticket.SetMaxArchivalErrors(c.limit);
        task.run = [&ticket](TestService& self) {
            AELM_ArchiveParser parser(&ticket, self.GetBlackList());
            // Hands the ticket's limit to the service. The test reads the resources message before
            // it posts a file error, so the limit is in force by then.
            self.TakeFileLimits(parser);
            return true;
        };
        ASSERT_TRUE(task.Start());
        mailbox.ReadThrough(MSGQ_ServiceResourcesAllocated::kTypeId);
        auto from = [&task](size_t puppet, int32_t code, const wchar_t* path, int32_t errorClass) {
            task.Post(MSGQ_FileError(task.ids.at(puppet), Data(code, 0, path), errorClass));
        };
        from(0, 1054504, L"a", c.firstClass);
        Lines expected{"Send Task Message 1054504 [a]"};
        if (c.aborts) expected.push_back("Send Task Message 1054503");
        for (const std::string& line : expected) {
            // Each read stops after one task message, so a message too many would turn up in the
            // following read and fail it.
            EXPECT_EQ(mailbox.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{line}));
        }
        // What each puppet must find in its mail: a single abort request when the case aborts,
        // otherwise nothing.
        const std::vector<int32_t> abortMail =
            c.aborts ? std::vector<int32_t>{MSGQ_AbortRequest::kTypeId} : std::vector<int32_t>{};
        // The later messages come from both puppets. If the service announced the abort again,
        // 1054503 would be read in place of the line for b or c.
        from(1, 1054504, L"b", c.firstClass);
        from(0, 1054504, L"c", c.firstClass);
        EXPECT_EQ(mailbox.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054504 [b]"}));
        EXPECT_EQ(mailbox.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054504 [c]"}));
        // Looked at after the line for c has arrived, so that a second request sent because of b
        // would appear as a second entry.
        EXPECT_EQ(task.Puppet(0).TakeMail(), abortMail);
        EXPECT_EQ(task.Puppet(1).TakeMail(), abortMail);
        if (c.aborts) {
            // An aborting case reports 1054500 once both puppets have confirmed; the other cases
            // sent no request and so have nothing to confirm.
            task.Post(MSGQ_AbortConfirmation(task.ids.at(0)));
            task.Post(MSGQ_AbortConfirmation(task.ids.at(1)));
            EXPECT_EQ(mailbox.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054500"}));
        }
        task.Post(MSGQ_MediumFinished(task.ids.at(0), COMN_Guid()));
        task.Post(MSGQ_MediumFinished(task.ids.at(1), COMN_Guid()));
        const Lines end = mailbox.ReadThrough(kServiceFinished);
        EXPECT_EQ(end.back(), "Service Thread Finished");
        // The service's thread still refers to the mailbox, so it is stopped before both go out of
        // scope at the end of the round.
        task.Stop();
    }
}

// A waiting message is shown while every puppet waits. Each incoming message may change who waits
// or cause the current wait to be shown again, so the order of the posts below decides the
// expected lines.
TEST_F(ServiceThread, AWaitingStatusPrefersAnOfflineOrDisabledMedium)
{
    service.AddPuppets(2);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    From<MSGQ_MediumStarted>(1);
    From<MSGQ_WaitingForMedium>(0, Data(AQMW_MSG_WAITING_FOR_MOUNT, 2, L"A"));  // B still works: nothing shown
    // Now both wait, and B's offline message is shown as 1054512 [B].
    From<MSGQ_WaitingForMedium>(1, Data(AQMW_MSG_WAITING_MEDIUM_OFFLINE, 1, L"B"));
    // A's wait has changed, but the line shown is again 1054512 [B]: the offline medium takes
    // precedence over a lock, so no 1054514 for A appears.
    From<MSGQ_WaitingForMedium>(0, Data(AQMW_MSG_WAITING_FOR_LOCK, 2, L"A"));
    // The mount is relayed as 1054510 and ends B's wait, so the next wait of A is not shown.
    From<MSGQ_MediumMounted>(1, Data(AQMW_MSG_MEDIUM_MOUNTED));
    From<MSGQ_WaitingForMedium>(0, Data(AQMW_MSG_WAITING_FOR_MOUNT, 2, L"A"));  // B works again
    // An archive handed back while all wait shows the first waiting message again.
    From<MSGQ_WaitingForMedium>(1, Data(AQMW_MSG_WAITING_FOR_MOUNT, 2, L"B"));
    // No medium is offline at this point, so neither wait takes precedence and the ids decide.
    // They differ from run to run, hence the expected letter is worked out below.
    From<MSGQ_ProcessArchive>(1, AMDM_MediumPtr(), AELM_ArchiveBase::Ptr(), false, true);
    // (the first in id order)
    std::string first = service.ids[0] < service.ids[1] ? "A" : "B";
    // When A has ended, B waits alone.
    EXPECT_EQ(FinishAll(),
              (Lines{"Send Task Message 1054512 [B]", "Send Task Message 1054512 [B]", "Send Task Message 1054510",
                     "Send Task Message 1054511 [B]", "Send Task Message 1054511 [" + first + "]",
                     "Send Task Message 1054511 [B]", "Send Task Message 1054507 [0]", "Send Task Message 1054600",
                     "Service Thread Finished"}));
}

TEST_F(ServiceThread, AnAbortReachesEveryMediumThreadAndFinishesAfterTheLastEnds)
{
    service.AddPuppets(3);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    From<MSGQ_MediumStarted>(1);
    From<MSGQ_WaitingForMedium>(1, Data(AQMW_MSG_WAITING_FOR_MOUNT, 2, L"B"));
    service.SendAbortRequest(Data(1054502, 0, L"operator"));
    // Reading the relayed reason first makes sure that the service has taken up the abort.
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054502 [operator]"}));
    for (size_t i = 0; i < 3; ++i) {
        // Puppet 2 gets its request too, although it has not reported its start yet. TakeMail
        // empties the mail, so a later look shows just what came after this one.
        EXPECT_EQ(service.Puppet(i).TakeMail(), (std::vector<int32_t>{MSGQ_AbortRequest::kTypeId})) << i;
    }
    // A medium thread that starts after the abort is sent another one.
    From<MSGQ_MediumStarted>(2);
    From<MSGQ_AbortConfirmation>(0);
    From<MSGQ_AbortConfirmation>(1);
    From<MSGQ_AbortConfirmation>(2);
    From<MSGQ_AbortConfirmation>(2);  // once is enough
    // The confirmation is sent when the third puppet has answered. The extra one from puppet 2
    // must not repeat it, or a second 1054500 would stand in the lines of FinishAll.
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054500"}));
    EXPECT_EQ(service.Puppet(2).TakeMail(), (std::vector<int32_t>{MSGQ_AbortRequest::kTypeId}));
    EXPECT_EQ(FinishAll(),
              (Lines{"Send Task Message 1054507 [0]", "Send Task Message 1054600", "Service Thread Finished"}));
    // Puppet 1 was waiting for a mount when the abort came. The log entry of the failed cancel is
    // the evidence that the service tried to cancel it.
    EXPECT_NE(testsupport::ReadFile(scratch.file("log")).find("Cancel of mount failed, status = "), std::string::npos)
        << "the waiting mount was cancelled";
}

// The work step returns true, so the service stays in its loop. With no medium thread whose end
// could finish the task, the abort itself has to do it, after relaying its reason.
TEST_F(ServiceThread, AnAbortWithoutMediumThreadsFinishesAtOnce)
{
    service.run = [](TestService&) { return true; };
    Start();
    service.SendAbortRequest(Data(1054517));
    EXPECT_EQ(parent.ReadThrough(kServiceFinished), (Lines{"Send Task Message 1054517", "Send Task Message 1054507 [0]",
                                                           "Send Task Message 1054600", "Service Thread Finished"}));
    EXPECT_EQ(WaitForSingleObject(service.GetHandle(), 10000), WAIT_OBJECT_0);
}

TEST_F(ServiceThread, AMediumMessageMayAbortTheTask)
{
    service.AddPuppets(1);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    // The last argument decides about the abort: with false the message is relayed and the task
    // goes on.
    From<MSGQ_MediumMessage>(0, Data(AQMW_MSG_MEDIUM_IN_USE, 0, L"A"), false);
    // With true the message is relayed first, then 1054501 follows and the puppet is sent an abort
    // request.
    From<MSGQ_MediumMessage>(0, Data(AQMW_MSG_MEDIUM_COMPLETED, 0, L"A"), true);
    // Progress information is still relayed while the abort is under way, as the last of the four
    // reads shows.
    From<MSGQ_MediumProgressInfo>(0, Data(AQMW_MSG_MEDIUM_UNMOUNTED, 0, L"A"));
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054569 [A]"}));
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054613 [A]"}));
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054501"}));
    EXPECT_EQ(parent.ReadThrough(MSGQ_SendTaskMessage::kTypeId), (Lines{"Send Task Message 1054552 [A]"}));
    EXPECT_EQ(service.Puppet(0).TakeMail(), (std::vector<int32_t>{MSGQ_AbortRequest::kTypeId}));
    FinishAll();
}

// An archive of n files in the states given, one file per state.
AELM_ArchiveBase::Ptr Archive(const std::vector<int32_t>& states)
{
    AELM_ArchiveBase::Ptr archive(new AELM_ArchiveBase(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                       RWTime(), COMN_Guid(), COMN_Guid(), 1, L"Jacket"));
    int n = 0;
    for (int32_t state : states) {
        // The counter is raised here, before the file is built, so path and file number agree: the
        // first file is f1 with number 1.
        std::wstring path = L"\\\\FILER\\jobs\\J\\f" + std::to_wstring(++n);
        AELM_ArchiveFileInstance file(path, true, n, COMN_Guid(COMN_Guid::kCreate), AELM_ArchiveFileInstance::kOnline,
                                      path);
        // A state other than these two, such as kPending, changes nothing: the file stays as it
        // was constructed.
        if (state == AELM_ArchiveFileInstance::kSkipped) {
            file.setSkipped();
        } else if (state == AELM_ArchiveFileInstance::kFailed) {
            file.setFailed(ARCH_ErrorCode(1054061, ARCH_KindRsm));
        }
        archive->AddFile(file);
    }
    return archive;
}

TEST_F(ServiceThread, TheSummaryCountsTheFilesOfTheArchivesHandedBack)
{
    service.AddPuppets(1);
    service.run = [](TestService&) { return true; };
    Start();
    From<MSGQ_MediumStarted>(0);
    // Skipped files stand for the finished ones here, as the summary counts them among those
    // successfully processed.
    const int32_t done = AELM_ArchiveFileInstance::kSkipped, failed = AELM_ArchiveFileInstance::kFailed,
                  pending = AELM_ArchiveFileInstance::kPending;
    // Six files enter the total: 3 processed, 2 failed and 1 pending.
    From<MSGQ_ProcessArchive>(0, AMDM_MediumPtr(), Archive({done, done, done, failed, failed, pending}), false, true);
    // A recovery pass: its confirmed files are recovered failures.
    From<MSGQ_ProcessArchive>(0, AMDM_MediumPtr(), Archive({done, failed}), true, true);
    // The recovery pass moves one file from failed to processed, giving 3 + 1 = 4 processed, 2 - 1
    // = 1 failed and 1 recovered. Its own failed file is not counted a second time.
    EXPECT_EQ(FinishAll(),
              (Lines{"Send Task Message 1054507 [4]", "Send Task Message 1054509 [1]", "Send Task Message 1054508 [1]",
                     "Send Task Message 1054629 [1]", "Service Thread Finished"}));
    // The total stays 6, since the files of a recovery pass were counted before: 4 processed, 1
    // failed and the pending one. A failed file alone does not change the status.
    EXPECT_EQ(parent.summary, "Finished Archive task: 42, status: successful\nTotal files to process = 6\n"
                              "Files successfully processed = 4\nFailed Files = 1\nRecovered Failures = 1");
}

}  // namespace
