/*
 * Runs the AQMW_CheckTasks manager on its own thread between a fake coordinator and the main
 * mailbox, and checks what each side gets to see when services succeed, fail or are aborted.
 * Launch feeds a task through the frame, announces a ManagedService to the manager and starts it;
 * the service then reports to the manager's mailbox. Results are read in three places: messages
 * with Next, frames with Finished and Relayed, and captured console output. Next consumes the
 * mailbox in order, so a test that waits for the end after launching a task must first take that
 * task's "resources allocated" message.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AQMW/AQMW_CheckTasks.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "ConnectedFrame.h"
#include "MSGQ/MSGQ_AllServicesFinished.h"
#include "MSGQ/MSGQ_ServiceCreated.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "TextOrder.h"
#include "XTRM/XTRM_JobTicket.h"
#include "fixture/TicketFile.h"
#include "win32/Win32Wait.h"

namespace {

using namespace aqmwtest;
using nlohmann::json;

// Polls for the coordinator's aborts every 50 ms instead of 2 s.
constexpr DWORD kQuickPolls = 50;

// A service of the test: reports half its bytes and a message, then either
// finishes at once (with success or not) or runs until it is aborted.
class ManagedService : public AQMW_ServiceThread {
public:
    enum Mode { kSucceed, kFail, kRunUntilAborted };

    // The ticket comes as a raw pointer that Launch has released from its unique_ptr, so the
    // caller no longer frees it.
    ManagedService(const MTHR_MessageQueue& manager, int32_t taskId, XTRM_JobTicket* ticket, Mode mode)
        : AQMW_ServiceThread(manager, MTHR_MessageQueue(), RWWString(L"ManagedService"), taskId, ticket), m_mode(mode)
    {
    }
    // The thread calls this class's overrides and reads m_mode, so it has to be stopped here: once
    // the base destructor runs, the derived part is already gone.
    ~ManagedService() override { Stop(); }

    // The manager's output is checked for this name, as in "Archive task: 5 is 50% complete" for a
    // task 5.
    RWWString GetServiceName() const override { return RWWString(L"Archive"); }

protected:
    bool RunService() override
    {
        SetTotalBytes(100);
        AddProgress(50);
        RelayTaskMessage(AQMW_MSG_SERVICE_STARTED, {RWWString(L"test")});
        // Success is the default outcome: only kFail clears it, and the task's FINISH frame then
        // carries failed = 1 instead of 0.
        if (m_mode == kFail) {
            ClearSuccess();
        }
        return m_mode == kRunUntilAborted;
    }
    // Turns false once an abort is pending, which is what lets a kRunUntilAborted service end; in
    // the other two modes there is never work pending.
    bool IsWorkPending() override { return m_mode == kRunUntilAborted && !IsAbortPending(); }

private:
    Mode m_mode;
};

class AQMWCheckTasks : public ConnectedFrame {
protected:
    void SetUp() override
    {
        ConnectedFrame::SetUp();
        m_manager = std::make_unique<AQMW_CheckTasks>(m_mainMailbox, *m_frame, kQuickPolls);
        ASSERT_TRUE(m_manager->Start());
    }

    void TearDown() override
    {
        // The manager was given the frame by reference, so its thread is ended and the object
        // destroyed before the base class tears down. In tests that called RequestFinish the loop
        // may have ended already.
        m_manager->Stop();
        m_manager.reset();
        ConnectedFrame::TearDown();
    }

    // Takes a task of the coordinator and launches a test service for it,
    // as the main loop does; answers the task id.
    int32_t Launch(ManagedService::Mode mode)
    {
        // The counter gives each launch of a test its own ticket file: t1.jt, then t2.jt.
        std::string path = m_dir.file("t" + std::to_string(++m_tickets) + ".jt");
        jtfixture::WriteRawTicket(path, "/KVR_LockJob false", {});
        m_fake.AddTask(0, path);
        auto ticket = std::make_unique<XTRM_JobTicket>();
        int32_t taskId = 0;
        RWWString service;
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; after a failure the launch still goes on.
        EXPECT_TRUE(m_frame->GetNextTask(taskId, service, *ticket));
        COMN_ReferenceCountPointer<AQMW_ServiceThread> thread(
            new ManagedService(m_manager->GetMailbox(), taskId, ticket.release(), mode));
        // Announced before the thread starts, so that the manager learns of the service ahead of
        // anything the service itself reports.
        m_manager->Post(MSGQ_ServiceCreated(taskId, thread));
        thread->Start();
        return taskId;
    }

    // The next message of the main mailbox, of the type; fails the test
    // (null) when another one or none comes.
    template <class M>
    std::unique_ptr<M> Next(DWORD timeoutMs = 10000)
    {
        std::unique_ptr<MTHR_MessageBase> message;
        if (!m_mainMailbox.Wait(timeoutMs) || !m_mainMailbox.Get(message)) {
            ADD_FAILURE() << "no message in the main mailbox";
            return nullptr;
        }
        // A message of another type is consumed as well: the unique_ptr still owns it here and
        // deletes it on the failing return. Ownership moves to the typed pointer only after the
        // cast has succeeded.
        M* typed = dynamic_cast<M*>(message.get());
        if (typed == nullptr) {
            ADD_FAILURE() << "message of type " << message->TypeId();
            return nullptr;
        }
        message.release();
        return std::unique_ptr<M>(typed);
    }

    // The (task, failed) pairs of the FINISH frames.
    std::vector<std::pair<int, int>> Finished() const
    {
        std::vector<std::pair<int, int>> finished;
        for (const json& frame : m_fake.Incoming("FINISH")) {
            finished.emplace_back(frame["task"].get<int>(), frame["failed"].get<int>());
        }
        return finished;
    }

    // Whether the task's messages at the coordinator hold an abort reason
    // of the code (the service relays the reason it was given).
    bool Relayed(int32_t taskId, int32_t code) const
    {
        // The comparison is on the whole serialized message, built here with nothing but the code
        // set, so a relayed message with the same code but further contents would not match.
        XGEN_TaskMessageData reason;
        reason.SetCode(code);
        RWCString bytes;
        reason.Serialize(bytes);
        for (const json& frame : m_fake.Incoming("TASKMSG")) {
            if (frame["task"] == taskId && frame["hex"] == testsupport::Hex(bytes.std())) {
                return true;
            }
        }
        return false;
    }

    // The ids of the finished tasks, in order.
    std::vector<int> FinishedIds() const
    {
        // Keeps the order of the FINISH frames: the pairs (7, 0), (5, 1) give 7, 5.
        std::vector<int> ids;
        for (const auto& [task, failed] : Finished()) {
            ids.push_back(task);
        }
        return ids;
    }

    std::unique_ptr<AQMW_CheckTasks> m_manager;
    int m_tickets = 0;
};

TEST_F(AQMWCheckTasks, ATaskIsReportedReleasedAndFinishedWithItsServicesOutcome)
{
    // Capturing starts before the launch because the manager prints from its own thread, and it is
    // read only after the end message, when both tasks have been finished.
    testing::internal::CaptureStdout();
    const int32_t succeeding = Launch(ManagedService::kSucceed);
    // The main loop is released for its next task.
    std::unique_ptr<MSGQ_ServiceResourcesAllocated> allocated = Next<MSGQ_ServiceResourcesAllocated>();
    ASSERT_TRUE(allocated);
    EXPECT_EQ(allocated->GetTaskId(), succeeding);
    EXPECT_EQ(allocated->GetSenderThreadId(), m_manager->id());
    const int32_t failing = Launch(ManagedService::kFail);
    allocated = Next<MSGQ_ServiceResourcesAllocated>();
    ASSERT_TRUE(allocated);
    EXPECT_EQ(allocated->GetTaskId(), failing);
    m_manager->RequestFinish();
    ASSERT_TRUE(Next<MSGQ_AllServicesFinished>());
    std::string output = testing::internal::GetCapturedStdout();

    // Each task is finished with the outcome its service reported (the two
    // services run at once: either may finish first).
    std::vector<std::pair<int, int>> finished = Finished();
    // Sorting orders the pairs by task id, so the expected list relies on the task launched second
    // having the higher id.
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::pair<int, int>>{{succeeding, 0}, {failing, 1}}));
    struct Case {
        int32_t taskId;
        const char* status;
    };
    for (const Case& c : {Case{succeeding, "successful"}, Case{failing, "failed"}}) {
        const std::string id = std::to_string(c.taskId);
        EXPECT_TRUE(InOrder(output, {"Task: " + id + " started\n", "Archive task: " + id + " is ",
                                     "Task: " + id + " is finished, status = " + c.status + "\n"}));
        // Looked for on its own, without a place in the order above.
        EXPECT_NE(output.find("Task: " + id + " resources allocated\n"), std::string::npos) << output;
    }
    // Status and numbered messages reached the coordinator under the task.
    std::vector<json> statuses = m_fake.Incoming("STATUS");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front()["task"], succeeding);
    EXPECT_EQ(statuses.front()["index"], 0);
    // The percentage is taken from the frame instead of being assumed, so this checks that console
    // and coordinator were told the same figure.
    EXPECT_NE(output.find("Archive task: " + std::to_string(succeeding) + " is " +
                          std::to_string(statuses.front()["percent"].get<int>()) + "% complete\n"),
              std::string::npos)
        << output;
    std::vector<json> messages = m_fake.Incoming("TASKMSG");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front()["code"], 1999);
    EXPECT_EQ(messages.front()["task"], succeeding);
}

TEST_F(AQMWCheckTasks, WithNoTaskActiveTheEndIsToldAfterAPauseAndTheThreadEnds)
{
    // Read before the request, so that the measured time covers the whole pause.
    auto start = std::chrono::steady_clock::now();
    m_manager->RequestFinish();
    ASSERT_TRUE(Next<MSGQ_AllServicesFinished>());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    // A thread's handle becomes signalled when the thread ends.
    EXPECT_EQ(WaitForSingleObject(m_manager->GetHandle(), 5000), WAIT_OBJECT_0) << "the manager's loop ended";
}

TEST_F(AQMWCheckTasks, TheEndWaitsForTheLastActiveTask)
{
    const int32_t first = Launch(ManagedService::kRunUntilAborted);
    // Taking this message empties the mailbox; left there, it would satisfy the Wait below and
    // look like an early end.
    ASSERT_TRUE(Next<MSGQ_ServiceResourcesAllocated>());
    m_manager->RequestFinish();
    // 1200 ms is longer than the 900 ms the idle case is held to, leaving time for an end told too
    // early to show up.
    EXPECT_FALSE(m_mainMailbox.Wait(1200)) << "nothing while a task is active";
    m_fake.SendAbort(first, "operator");
    ASSERT_TRUE(Next<MSGQ_AllServicesFinished>());
    EXPECT_EQ(FinishedIds(), std::vector<int>{first});
}

TEST_F(AQMWCheckTasks, TheCoordinatorsAbortReachesItsTaskOnly)
{
    const int32_t aborted = Launch(ManagedService::kRunUntilAborted);
    ASSERT_TRUE(Next<MSGQ_ServiceResourcesAllocated>());
    const int32_t running = Launch(ManagedService::kRunUntilAborted);
    ASSERT_TRUE(Next<MSGQ_ServiceResourcesAllocated>());
    m_fake.SendAbort(aborted, "operator");
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 1));
    // The other service runs until aborted, so an abort that reached both tasks could add its id
    // here.
    EXPECT_EQ(FinishedIds(), std::vector<int>{aborted});
    EXPECT_TRUE(Relayed(aborted, AQMW_MSG_TASK_ABORTED_BY_COORDINATOR));
    EXPECT_FALSE(Relayed(running, AQMW_MSG_TASK_ABORTED_BY_COORDINATOR));
    // The program's own abort reaches the other one.
    XGEN_TaskMessageData reason;
    // A different code from the coordinator's abort, so that Relayed can tell which of the two
    // reasons a task was given.
    reason.SetCode(AQMW_MSG_QUIT_NOW_ABORT);
    m_manager->SendAbortRequest(reason);
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 2));
    // No sorting is needed: the second abort is sent only after the first task's FINISH frame has
    // arrived.
    EXPECT_EQ(FinishedIds(), (std::vector<int>{aborted, running}));
    EXPECT_TRUE(Relayed(running, AQMW_MSG_QUIT_NOW_ABORT));
}

TEST_F(AQMWCheckTasks, AfterAProgramAbortEveryNewTaskIsAbortedAtOnce)
{
    XGEN_TaskMessageData reason;
    reason.SetCode(AQMW_MSG_CONSOLE_CONTROL_ABORT);
    // Sent while no task is active, so the manager has to keep the reason for tasks that come
    // later.
    m_manager->SendAbortRequest(reason);
    testing::internal::CaptureStdout();
    // This mode never ends by itself, so the FINISH frame awaited below can come only from the
    // remembered abort.
    const int32_t taskId = Launch(ManagedService::kRunUntilAborted);
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 1));
    EXPECT_EQ(FinishedIds(), std::vector<int>{taskId});
    EXPECT_TRUE(Relayed(taskId, AQMW_MSG_CONSOLE_CONTROL_ABORT));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Task: " + std::to_string(taskId) + " aborted\n"), std::string::npos) << output;
    EXPECT_EQ(output.find(" started\n"), std::string::npos) << output;
}

TEST_F(AQMWCheckTasks, AFailedFinishStillEndsTheTaskWithTheServicesOutcome)
{
    // From here on the coordinator answers FINISH with an error status, while the service itself
    // succeeds.
    m_fake.SetStatus("FINISH", 14);
    testing::internal::CaptureStdout();
    const int32_t taskId = Launch(ManagedService::kSucceed);
    ASSERT_TRUE(Next<MSGQ_ServiceResourcesAllocated>());
    m_manager->RequestFinish();
    // Shows that the task left the active ones although its FINISH failed; if it still counted,
    // the end would not be told and Next would fail after its 10 s.
    ASSERT_TRUE(Next<MSGQ_AllServicesFinished>());
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("Task: " + std::to_string(taskId) + " is finished, status = successful\n"), std::string::npos)
        << output;
    // The failure goes to the log, while the console line above keeps the service's own outcome;
    // the text after "Error: " is left unchecked.
    EXPECT_NE(Log().find("Exception caught while finishing Archive task: " + std::to_string(taskId) + " Error: "),
              std::string::npos)
        << Log();
}

}  // namespace
