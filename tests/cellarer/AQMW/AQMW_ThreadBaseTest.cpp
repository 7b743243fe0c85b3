/*
 * Runs a small worker thread class against a mailbox that plays its parent and judges the thread
 * by the messages that come back, their order and sender ids. The tests post work before or after
 * the start, then stop the thread, abort it, let a timer tick or make a handler throw. Since one
 * queue feeds the handlers, the order at the parent shows the order of dispatch. Exceptions are
 * judged by exit code and log text, and the kind that ends the whole process is provoked in a
 * child process.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "AQMW/AQMW_ThreadBase.h"
#include "AQMW_TestMailbox.h"
#include "COMN/COMN_Exception.h"
#include "LTHR/LTHR_Functions.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_MountMedium.h"
#include "MSGQ/MSGQ_NoMoreServices.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ThreadFinished.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "rwtools/RWxmsg.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

// A worker that hands what it handles up to its parent, so that the test
// reads what the thread saw, in order. A mount request is answered with a
// medium message whose abort flag says whether an abort was pending; "no
// more services" ends the loop; a status update throws by its byte count
// (1 memory, 2 COMN_Exception, 3 tools library); a thread-started message
// with the timer switched on starts a 5 ms timer.
class Echo : public AQMW_ThreadBase {
public:
    // Mode 0 creates the thread in the constructor, so id() is known before Start; with the
    // default 1 it stays 0 until then.
    explicit Echo(const MTHR_MessageQueue& parent, int creationMode = 1)
        : AQMW_ThreadBase(parent, L"Echo", creationMode)
    {
        // The handlers are registered here, before Start, because tests post messages to a thread
        // that is not running yet and these are dispatched first.
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_ThreadStarted>(&Echo::OnStarted, L"callback"));
        RegisterCallback(
            MTHR_ThreadCallback<Echo, MSGQ_ThreadFinished>(&Echo::Forward<MSGQ_ThreadFinished>, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_AbortRequest>(&Echo::Forward<MSGQ_AbortRequest>, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_TimerEvent>(&Echo::Forward<MSGQ_TimerEvent>, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_MountMedium>(&Echo::OnMount, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_NoMoreServices>(&Echo::OnNoMore, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, MSGQ_MediumStatusUpdate>(&Echo::OnThrow, L"callback"));
    }

    using AQMW_ThreadBase::SendTaskMessageToParent;

    // Set it before Start: the worker reads it without a lock while handling its thread-started
    // message.
    bool withTimer = false;

private:
    // Passes the message on with the sender id it came with, so the parent can tell who posted it;
    // true keeps the loop running.
    template <typename M>
    bool Forward(M* message)
    {
        SendToParent(*message);
        return true;
    }
    bool OnStarted(MSGQ_ThreadStarted* message)
    {
        // Ticks are messages to this same thread, so none is handled before this handler returns,
        // and the parent sees thread-started ahead of the first tick.
        if (withTimer) {
            StartTimer(5);
        }
        return Forward(message);
    }
    bool OnMount(MSGQ_MountMedium*)
    {
        // The flag is read when the mount is handled, not when it was posted, so an abort queued
        // behind the mount already shows.
        SendToParent(MSGQ_MediumMessage(id(), XGEN_TaskMessageData(), IsAbortPending()));
        return true;
    }
    bool OnNoMore(MSGQ_NoMoreServices*) { return false; }
    bool OnThrow(MSGQ_MediumStatusUpdate* message)
    {
        switch (message->GetBytes()) {
        case 1:
            throw std::bad_alloc();
        case 2:
            throw COMN_Exception(4711, L"handler failed", L"AQMW_ThreadBaseTest", 1);
        default:
            throw RWxmsg("tools failed");
        }
    }
};

// Waits up to 10 seconds for the thread's end. A timeout is recorded as a failure but does not
// stop the test. The Echo must still exist, as its handle is used.
DWORD ExitCode(const Echo& thread)
{
    EXPECT_EQ(WaitForSingleObject(thread.GetHandle(), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread.GetHandle(), &code);
    return code;
}

class AQMWThreadBaseModes : public testing::TestWithParam<int> {};

// The queue holds one mount, the thread-started message, two mounts and the finish message. The
// parent must see an answer, started, two answers and finished, in that order. Started and
// finished carry the test thread's id, because Start and Stop post them from there.
TEST_P(AQMWThreadBaseModes, WorkQueuedBeforeStartComesFirstAndStopEndsAfterTheQueue)
{
    TestMailbox parent;
    Echo echo(parent, GetParam());
    // Mode 0 creates the thread at once: its id is known before the start.
    EXPECT_EQ(echo.id() != 0, GetParam() == 0);
    echo.Post(MSGQ_MountMedium(0));
    ASSERT_TRUE(echo.Start());
    EXPECT_NE(echo.id(), 0u);
    echo.Post(MSGQ_MountMedium(0));
    echo.Post(MSGQ_MountMedium(0));

    EXPECT_TRUE(parent.Expect<MSGQ_MediumMessage>());
    auto started = parent.Expect<MSGQ_ThreadStarted>();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->GetSenderThreadId(), LTHR_GetCurrentThreadId());
    // Both later mounts may still be waiting here; the finish message goes behind them, so they
    // are answered first.
    echo.Stop();
    EXPECT_TRUE(parent.Expect<MSGQ_MediumMessage>());
    EXPECT_TRUE(parent.Expect<MSGQ_MediumMessage>());
    auto finished = parent.Expect<MSGQ_ThreadFinished>();
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->GetSenderThreadId(), LTHR_GetCurrentThreadId());
    EXPECT_EQ(ExitCode(echo), 0u);
    // The thread has ended by now, so an empty mailbox is final and no wait is needed.
    std::unique_ptr<MTHR_MessageBase> none;
    EXPECT_FALSE(parent.Get(none));
}

INSTANTIATE_TEST_SUITE_P(CreationMode, AQMWThreadBaseModes, testing::Values(0, 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return info.param == 0 ? std::string("Suspended") : std::string("OnStart");
                         });

TEST(AQMWThreadBase, StopReturnsForAThreadThatEndedOrNeverRan)
{
    TestMailbox parent;
    {
        Echo ended(parent);
        ASSERT_TRUE(ended.Start());
        ended.Post(MSGQ_NoMoreServices(0));
        // Waiting for the exit first makes sure that Stop meets a thread that has already ended,
        // not one still in its loop.
        EXPECT_EQ(ExitCode(ended), 0u);
        ended.Stop();
        EXPECT_TRUE(parent.Expect<MSGQ_ThreadStarted>());
        // A thread starts once.
        EXPECT_FALSE(ended.Start());
    }
    Echo never(parent);
    never.Stop();
    // In mode 0 the thread exists but was never let run; Stop must return all the same.
    Echo suspended(parent, 0);
    suspended.Stop();
    std::unique_ptr<MTHR_MessageBase> none;
    // Covers all three threads: the first left its loop by the handler's false, so no finish
    // message was forwarded, and the other two handled nothing.
    EXPECT_FALSE(parent.Get(none));
}

TEST(AQMWThreadBase, AnAbortRequestIsSeenPendingByEarlierWorkAndThenHandled)
{
    TestMailbox parent;
    // Mode 0, so that the thread has its id before the start and the abort request can be checked
    // against it below.
    Echo echo(parent, 0);
    XGEN_TaskMessageData reason;
    reason.SetCode(1054502);
    reason.AddParameter(L"coordinator");
    echo.Post(MSGQ_MountMedium(0));
    echo.SendAbortRequest(reason);
    ASSERT_TRUE(echo.Start());

    auto mount = parent.Expect<MSGQ_MediumMessage>();
    ASSERT_TRUE(mount);
    EXPECT_TRUE(mount->IsAbortTask());
    // Still dispatched in its turn, before the thread-started message queued behind it.
    auto abort = parent.Expect<MSGQ_AbortRequest>();
    ASSERT_TRUE(abort);
    EXPECT_EQ(abort->GetSenderThreadId(), LTHR_GetCurrentThreadId());
    EXPECT_EQ(abort->GetThreadId(), echo.id());
    EXPECT_EQ(abort->GetData().GetCode(), 1054502);
    EXPECT_EQ(abort->GetData().NumberOfParameters(), 1u);
    EXPECT_TRUE(parent.Expect<MSGQ_ThreadStarted>());
    // Once the abort request has been dispatched it no longer counts as pending, so a mount posted
    // now is answered with a false flag.
    echo.Post(MSGQ_MountMedium(0));
    auto after = parent.Expect<MSGQ_MediumMessage>();
    ASSERT_TRUE(after);
    EXPECT_FALSE(after->IsAbortTask());
    echo.Stop();
}

TEST(AQMWThreadBase, TimerTicksArriveAsMessagesFromTheThreadItself)
{
    TestMailbox parent;
    Echo echo(parent);
    echo.withTimer = true;
    ASSERT_TRUE(echo.Start());
    EXPECT_TRUE(parent.Expect<MSGQ_ThreadStarted>());
    // Two ticks show that the timer repeats; their sender is the worker itself, unlike the
    // thread-started message, which the test's thread posts.
    for (int tick = 0; tick < 2; ++tick) {
        auto timer = parent.Expect<MSGQ_TimerEvent>();
        ASSERT_TRUE(timer);
        EXPECT_EQ(timer->GetSenderThreadId(), echo.id());
    }
    echo.Stop();
}

TEST(AQMWThreadBase, TaskMessagesToTheParentAreStampedOnTheCopy)
{
    TestMailbox parent;
    // Never started: the call below runs on the test's thread and needs no message loop.
    Echo echo(parent);
    XGEN_TaskMessageData data;
    data.SetCode(1054581);
    data.SetSeverity(1);
    data.SetFlag(2);
    data.AddParameter(L"Archive");
    // 7 is the sender's thread id and 3 the task id; both must come through unchanged while object
    // kind and id are stamped.
    MSGQ_SendTaskMessage message(7, data, L"Archive", 3);
    COMN_Guid object(COMN_Guid::kCreate);
    echo.SendTaskMessageToParent(object, message);
    echo.SendTaskMessageToParent(object, MSGQ_NoMoreServices(7));

    auto sent = parent.Expect<MSGQ_SendTaskMessage>();
    ASSERT_TRUE(sent);
    XGEN_TaskMessageData stamped = sent->GetData();
    EXPECT_EQ(stamped.GetObjectKind(), 2);
    EXPECT_EQ(stamped.GetId(), object);
    EXPECT_EQ(stamped.GetCode(), 1054581);
    EXPECT_EQ(stamped.GetSeverity(), 1);
    EXPECT_EQ(stamped.GetFlag(), 2);
    EXPECT_EQ(stamped.NumberOfParameters(), 1u);
    EXPECT_EQ(sent->GetServiceName(), RWWString(L"Archive"));
    EXPECT_EQ(sent->GetTaskId(), 3);
    EXPECT_EQ(sent->GetSenderThreadId(), 7u);
    // The caller's message is unchanged; a message without task data passes as it is.
    EXPECT_EQ(message.GetData().GetObjectKind(), 0);
    EXPECT_EQ(message.GetObjectId(), COMN_Guid());
    EXPECT_TRUE(parent.Expect<MSGQ_NoMoreServices>());
}

TEST(AQMWThreadBase, MemorySystemAndToolsExceptionsEndOnlyTheThread)
{
    // The number does double duty: as byte count it picks the exception in OnThrow, and it is the
    // class the log must name, such as 2 for COMN_Exception.
    for (uint64_t kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        // A fresh folder and log for each round, so that the search cannot find lines of the round
        // before.
        testsupport::TempDir dir;
        testsupport::ScopedEnv log("VELMO_LOG_FILE", dir.file("log"));
        TestMailbox parent;
        Echo echo(parent);
        ASSERT_TRUE(echo.Start());
        echo.Post(MSGQ_MediumStatusUpdate(0, kind));
        EXPECT_EQ(ExitCode(echo), static_cast<DWORD>(-1));
        std::string text = testsupport::ReadFile(dir.file("log"));
        std::string disposition =
            "Unhandled exception disposition will be fore MTHR base class, class = " + std::to_string(kind) + "\n";
        size_t first = text.find(disposition);
        size_t cleaning = text.find("Cleaning up thread after unhandled exception.\n");
        // Both finds are checked on their own because npos is the largest value: a missing
        // clean-up line would otherwise pass the order check.
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_NE(cleaning, std::string::npos) << text;
        EXPECT_LT(first, cleaning);
        // The thread is already dead from its exception; Stop must still return.
        echo.Stop();
    }
}

TEST(AQMWThreadBase, AnyOtherExceptionEndsTheProcess)
{
    testsupport::TempDir dir;
    // Run in a child, since the exception takes its whole process down. The empty output shows
    // that it never got as far as the "returned" line the second child prints.
    auto ended = testsupport::RunChild({AQMW_PROBE, "int"}, {{"VELMO_LOG_FILE", dir.file("log")}});
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.output, "");
    std::string text = testsupport::ReadFile(dir.file("log"));
    size_t info = text.find(" i [");
    size_t kind = text.find("Unhandled exception class = 5\n");
    size_t exits = text.find("Unhandled exception disposition will exit process.\n");
    EXPECT_NE(kind, std::string::npos) << text;
    EXPECT_NE(exits, std::string::npos) << text;
    EXPECT_LT(info, kind);
    EXPECT_LT(kind, exits);
    // The thread's clean-up still runs before the process ends.
    EXPECT_LT(exits, text.find("Cleaning up thread after unhandled exception.\n"));

    // The counterpart: with "comn" the same probe outlives its thread and exits with 0.
    auto survived = testsupport::RunChild({AQMW_PROBE, "comn"}, {{"VELMO_LOG_FILE", dir.file("log2")}});
    EXPECT_EQ(survived.exitCode, 0);
    EXPECT_EQ(survived.output, "returned\n");
}

}  // namespace
