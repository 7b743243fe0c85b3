/*
 * Exercises the message loop of a thread object: dispatch to callbacks, the timer, exceptions,
 * termination and clean-up. A worker class registers callbacks that record what they see, and each
 * test posts messages, waits for the thread to end and then compares the trace, the exit code and
 * the debug text. Settings on the worker are made before it starts, and its plain fields are read
 * after it has ended; what is polled while it runs is atomic or under a mutex. Cases that may end
 * the whole process run in a separate probe program.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "LTHR/LTHR_Functions.h"
#include "MTHR/MTHR_ThreadBase.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "MTHR_TestMessages.h"
#include "rwtools/RWxmsg.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using Numbered = TestMessage<1>;
using Throwing = TestMessage<3>;
using Stopping = TestMessage<4>;
using Unhandled = TestMessage<9>;

const DWORD kObject0 = WAIT_OBJECT_0;

// A worker that records what its callbacks see. Type 1 has two callbacks
// (the first answers false for number 0); type 3 throws what its number
// says; type 4 stops the timer; type -1 is watched before the built-in
// terminate callback.
class Worker : public MTHR_ThreadBase {
public:
    explicit Worker(const MTHR_MessageQueue& parent, int creationMode = 1)
        : MTHR_ThreadBase(parent, L"Worker", creationMode)
    {
        RegisterCallback(MTHR_ThreadCallback<Worker, Numbered>(&Worker::First, L"first"));
        RegisterCallback(MTHR_ThreadCallback<Worker, Numbered>(&Worker::Second, L"second"));
        RegisterCallback(MTHR_ThreadCallback<Worker, Throwing>(&Worker::Throw, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Worker, Stopping>(&Worker::Stop, L"callback"));
        RegisterCallback(
            MTHR_ThreadCallback<Worker, MTHR_ThreadBase::TerminateMessage>(&Worker::SeeTerminate, L"callback"));
    }

    // Returns a copy made under the lock, since the worker's thread may be appending to the trace
    // at that moment.
    std::vector<std::string> Trace()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_trace;
    }
    void Note(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_trace.push_back(line);
    }

    std::atomic<int> timerCount{0};
    // Stays at -1 until Stop has run, so a test can wait for a value of 0 or more.
    std::atomic<int> timerCountAtStop{-1};
    std::atomic<int> timerWhileMessagesWait{0};
    int stopTimerAfter = 0;  // OnTimer answers false at this count
    int unhandledAnswer = 0;
    std::atomic<int> unhandledKind{0};
    DWORD terminateSender = 0;
    RWWString terminateName;
    bool firstAfterward = true;
    // When set, replaces the fetching of messages, which lets a test imitate a mailbox that
    // signals but yields nothing.
    std::function<bool(std::unique_ptr<MTHR_MessageBase>&)> getMessage;

protected:
    bool OnTimer() override
    {
        // Counts a timer call that came while numbered messages were still queued; the loop is
        // expected to keep this at 0.
        if (HasMessage(Numbered().TypeId())) {
            ++timerWhileMessagesWait;
        }
        int count = ++timerCount;
        // With a limit of 3 the first two calls answer true and the third answers false, which
        // ends the loop. A limit of 0 lets the timer go on without end.
        return stopTimerAfter == 0 || count < stopTimerAfter;
    }
    // Stores the kind for the test to compare and answers what the test chose beforehand. The
    // answer 0 lets the first-exception flag be cleared, 1 keeps it.
    int OnUnhandledException(int kind) override
    {
        unhandledKind = kind;
        int answer = unhandledAnswer;
        return answer;
    }
    bool GetMessage(std::unique_ptr<MTHR_MessageBase>& message) override
    {
        return getMessage ? getMessage(message) : MTHR_ThreadBase::GetMessage(message);
    }
    int Finalize() override
    {
        firstAfterward = IsFirstUnhandledException();
        return 0;
    }
    int Run() override
    {
        int result = MTHR_ThreadBase::Run();
        // Read on the worker's own thread once the base loop has returned, so it shows the flag as
        // the loop left it.
        firstAfterward = IsFirstUnhandledException();
        return result;
    }

private:
    bool First(Numbered* message)
    {
        Note("first " + std::to_string(message->number));
        if (message->number == 100) {
            Sleep(1);  // let the timer expire while more wait
        }
        // A false answer ends the loop, and it also keeps Second from seeing this message, since
        // First was registered earlier.
        return message->number != 0;
    }
    bool Second(Numbered* message)
    {
        Note("second " + std::to_string(message->number));
        return true;
    }
    bool Throw(Throwing* message)
    {
        switch (message->number) {
        case 1: throw std::bad_alloc();
        case 2: throw COMN_Exception(4711, L"callback failed", L"MTHR_ThreadBaseTest", 1);
        case 3: throw RWxmsg("tools failed");
        // An int belongs to no exception class, so this exercises the handling of unknown
        // exceptions.
        default: throw 7;
        }
    }
    bool Stop(Stopping*)
    {
        StopTimer();
        // Taken after StopTimer, so the test can allow for at most one expiry that was already
        // pending at the stop.
        timerCountAtStop = timerCount.load();
        return true;
    }
    bool SeeTerminate(MTHR_ThreadBase::TerminateMessage* message)
    {
        terminateSender = message->GetSenderThreadId();
        terminateName = message->Name();
        Note("terminate");
        return true;
    }

    std::mutex m_mutex;
    std::vector<std::string> m_trace;
};

// Returns the thread's exit code and fails the test if it cannot be read. It is meaningful only
// once the thread has ended, so callers wait for that first.
DWORD ExitCode(const LTHR_ThreadBase& thread)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.GetHandle(), &code));
    return code;
}

// The end of a thread that is ending anyway: the time is generous, since a
// stack walk on a loaded machine may take seconds.
void AwaitEnd(const LTHR_ThreadBase& thread)
{
    ASSERT_EQ(WaitForSingleObject(thread.GetHandle(), 120000), kObject0);
}

std::string Id(const LTHR_ThreadBase& thread) { return std::to_string(thread.GetThreadId()); }

}  // namespace

TEST(MTHR_ThreadBase, CallbacksRunInRegistrationOrderUntilTerminated)
{
    testsupport::DebugOutputCapture debug;
    MTHR_MessageQueue parent;
    Worker worker(parent);
    EXPECT_EQ(worker.GetName(), RWWString(L"Worker"));
    ASSERT_EQ(worker.Start(0), 0);
    worker.Post(Numbered(LTHR_GetCurrentThreadId(), 1));
    // No callback is registered for type 9. The loop reports that in the debug text and carries
    // on, as the trace of number 2 shows.
    worker.Post(Unhandled(0, 5));
    worker.Post(Numbered(0, 2));
    // The terminate message queues behind the three posts, so these are all handled first and
    // "terminate" comes last in the trace.
    EXPECT_EQ(worker.Terminate(), kObject0);
    EXPECT_EQ(ExitCode(worker), 0u);
    EXPECT_EQ(worker.Trace(), (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2", "terminate"}));
    EXPECT_EQ(worker.terminateSender, LTHR_GetCurrentThreadId());
    EXPECT_EQ(worker.terminateName, RWWString(L"MTHR_ThreadBase Terminate Message"));
    EXPECT_EQ(debug.Text(), "No callback registered.\nExiting Worker thread: " + Id(worker) + "\n");
}

TEST(MTHR_ThreadBase, AFalseCallbackEndsTheLoopNormally)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    worker.Post(Numbered(0, 0));  // before the start: it waits in the mailbox
    worker.Post(Numbered(0, 3));
    ASSERT_EQ(worker.Start(0), 0);
    AwaitEnd(worker);
    EXPECT_EQ(ExitCode(worker), 0u);
    // Neither the second callback for number 0 nor the message with number 3 was run.
    EXPECT_EQ(worker.Trace(), std::vector<std::string>{"first 0"});
    EXPECT_TRUE(worker.HasMessage(1));  // the rest stays
    EXPECT_EQ(worker.Terminate(), kObject0);  // ended already
}

TEST(MTHR_ThreadBase, ExceptionsInCallbacksEndTheLoopByKind)
{
    // One thrown exception: the number that selects it in Throw, the kind the worker must be told,
    // the start of the line about the callback and the line written by the loop.
    struct Case {
        int number;
        int kind;
        std::string callbackLine;
        std::string loopLine;
    };
    // Number 4 has no case of its own in Throw and reaches the default, which is reported as kind
    // 5.
    const Case cases[] = {
        {1, 1, "Unknown exception", "caught bad_alloc exception: std::bad_alloc\n"},
        {2, 2, "COMN_Exception", "callback failed\n"},
        {3, 3, "Unknown exception", "caught Rogue Wave exception: tools failed\n"},
        {4, 5, "Unknown exception", "Caught unknown/mystery exception.\n"},
    };
    for (const Case& c : cases) {
        // Capture, queue and worker are made afresh for each case, so text and flags of one case
        // cannot satisfy the next.
        testsupport::DebugOutputCapture debug;
        MTHR_MessageQueue parent;
        Worker worker(parent);
        ASSERT_EQ(worker.Start(0), 0);
        worker.Post(Throwing(0, c.number));
        AwaitEnd(worker);
        EXPECT_EQ(ExitCode(worker), static_cast<DWORD>(-1)) << c.number;
        EXPECT_EQ(worker.unhandledKind, c.kind);
        // The worker's field starts as true, so false proves that the flag was cleared after the
        // exception.
        EXPECT_FALSE(worker.firstAfterward) << c.number;
        std::string text = debug.Text();
        std::string where = " thrown by callback function callback for message type Test3(=3) in Worker thread: " +
                            Id(worker);
        // Only a COMN_Exception has its own text added to the callback line; for the other kinds
        // the line ends after the thread id.
        std::string first = c.callbackLine + where + (c.kind == 2 ? " -- callback failed\n" : "\n");
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(text.rfind(first, 0), 0u) << text;
        std::string last = c.loopLine + "Exiting Worker thread: " + Id(worker) + "\n";
        // Without this check a shorter text would make the unsigned subtraction below wrap around,
        // and substr would throw.
        ASSERT_GE(text.size(), last.size());
        // Only the start and the end of the text are compared; whatever is written between them is
        // left open.
        EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
    }
}

TEST(MTHR_ThreadBase, AnAnswerOfOneKeepsTheFirstExceptionFlag)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    worker.unhandledAnswer = 1;
    ASSERT_EQ(worker.Start(0), 0);
    worker.Post(Throwing(0, 2));
    AwaitEnd(worker);
    EXPECT_EQ(ExitCode(worker), static_cast<DWORD>(-1));
    EXPECT_TRUE(worker.firstAfterward);
}

TEST(MTHR_ThreadBase, OnUnhandledExceptionCanEndTheProcess)
{
    testsupport::TempDir dir;
    std::string debugFile = dir.file("debug.txt");
    // The answer 2 ends the whole process, so it needs a child process. Its debug text goes to a
    // file that can still be read afterwards.
    auto ended = testsupport::RunChild({MTHR_PROBE, "2"}, {{"VELMO_DEBUG_OUTPUT", debugFile}});
    EXPECT_EQ(ended.exitCode, 1);
    // The probe prints "returned" after its wait, so empty output shows that the process ended
    // before main could go on.
    EXPECT_EQ(ended.output, "");
    std::string text = testsupport::ReadFile(debugFile);
    std::string last = "probe failure\nUnhandled exception: exiting process\n";
    ASSERT_GE(text.size(), last.size()) << text;
    EXPECT_EQ(text.substr(text.size() - last.size()), last);

    auto survived = testsupport::RunChild({MTHR_PROBE, "0"});
    EXPECT_EQ(survived.exitCode, 0);
    EXPECT_EQ(survived.output, "returned\n");

    // A clean-up that throws in its turn ends the thread, not the process.
    auto cleanUp = testsupport::RunChild({MTHR_PROBE, "clean-up-throws"}, {{"VELMO_DEBUG_OUTPUT", debugFile}});
    EXPECT_EQ(cleanUp.exitCode, 0);
    EXPECT_EQ(cleanUp.output, "returned\n");
    text = testsupport::ReadFile(debugFile);
    EXPECT_NE(text.find("clean-up failure\nThe clean-up after an unhandled exception failed too in Probe thread: "),
              std::string::npos)
        << text;

    // The probe clears the flag in its handler and answers 0, so the base class clears it a second
    // time and its assertion fails.
    auto twice = testsupport::RunChild({MTHR_PROBE, "clear-twice"}, {}, true);
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.output.find("Expression: m_isFirstUnhandledException\r\n\r\nFile: MTHR_ThreadBase\r\nLine: 637"),
              std::string::npos)
        << twice.output;
}

TEST(MTHR_ThreadBase, AnEmptyMailboxThatSignalsEndsTheLoop)
{
    testsupport::DebugOutputCapture debug;
    MTHR_MessageQueue parent;
    Worker worker(parent);
    // The post below signals the mailbox, but this hook claims that there is nothing to fetch,
    // which the loop must treat as an error of kind 2.
    worker.getMessage = [](std::unique_ptr<MTHR_MessageBase>&) { return false; };
    ASSERT_EQ(worker.Start(0), 0);
    worker.Post(Numbered(0, 1));
    AwaitEnd(worker);
    EXPECT_EQ(ExitCode(worker), static_cast<DWORD>(-1));
    EXPECT_EQ(worker.unhandledKind, 2);
    EXPECT_EQ(debug.Text().rfind("Message queue signalled when empty for Worker thread: " + Id(worker) + "\n", 0), 0u)
        << debug.Text();
}

TEST(MTHR_ThreadBase, ATimerOnAnIdleMailboxFiresEachPeriodUntilStopped)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    const auto started = std::chrono::steady_clock::now();
    // The timer is started before the thread, so the time noted just above is a safe lower bound
    // for the first period.
    ASSERT_TRUE(worker.StartTimer(200));
    EXPECT_TRUE(worker.IsTimerRunning());
    ASSERT_EQ(worker.Start(0), 0);
    // It goes on firing, and never more often than each period: the fifth
    // expiry comes five periods after the start at the soonest (a loaded
    // machine may make it later).
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return worker.timerCount >= 5; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(5 * 200));
    worker.Post(Stopping(0, 0));
    // The post returns at once; only this wait shows that the worker has handled it and stopped
    // its timer.
    ASSERT_TRUE(testsupport::AwaitCondition([&] { return worker.timerCountAtStop >= 0; }));
    EXPECT_FALSE(worker.IsTimerRunning());
    // Three periods pass; a timer still running would have expired meanwhile,
    // and the thread handles all that is due before it sleeps again.
    Sleep(3 * 200);
    ASSERT_TRUE(
        testsupport::AwaitThreadSleepingIn(static_cast<long>(worker.GetThreadId()), {SYS_poll, SYS_ppoll, SYS_futex}));
    // An expiry from just before the stop may still be handled.
    EXPECT_LE(worker.timerCount, worker.timerCountAtStop + 1);
    EXPECT_EQ(worker.Terminate(), kObject0);
}

TEST(MTHR_ThreadBase, MessagesGoBeforeTheTimerAndOnTimerCanEndTheLoop)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    // Each of these messages makes First sleep for 1 ms, so the 1 ms timer expires while others
    // are still queued.
    for (int i = 0; i < 20; ++i) {
        worker.Post(Numbered(0, 100));
    }
    worker.stopTimerAfter = 3;
    ASSERT_TRUE(worker.StartTimer(1));
    ASSERT_EQ(worker.Start(0), 0);
    AwaitEnd(worker);
    // An end asked for by OnTimer is a normal one, with exit code 0 and no terminate message.
    EXPECT_EQ(ExitCode(worker), 0u);
    EXPECT_EQ(worker.timerCount, 3);
    EXPECT_EQ(worker.timerWhileMessagesWait, 0);
    EXPECT_EQ(worker.Trace().size(), 40u);  // all 20 handled by both callbacks first
}

namespace {

// Overrides nothing, so that the base class's own OnTimer runs.
class Plain : public MTHR_ThreadBase {
public:
    explicit Plain(const MTHR_MessageQueue& parent) : MTHR_ThreadBase(parent, L"Plain", 1) {}
};

}  // namespace

TEST(MTHR_ThreadBase, TheDefaultTimerCallbackGoesOn)
{
    testsupport::DebugOutputCapture debug;
    MTHR_MessageQueue parent;
    Plain plain(parent);
    ASSERT_TRUE(plain.StartTimer(5));
    ASSERT_EQ(plain.Start(0), 0);
    // The loop goes on after the default callback: it is invoked again.
    const std::string line = "Do nothing default timer callback invoked.\n";
    // Two such lines in a row at the very start of the text prove that the first call did not end
    // the loop.
    EXPECT_TRUE(testsupport::AwaitCondition([&] { return debug.Text().rfind(line + line, 0) == 0; })) << debug.Text();
    EXPECT_EQ(plain.Terminate(), kObject0);
    EXPECT_EQ(ExitCode(plain), 0u);
}

TEST(MTHR_ThreadBase, PostedMessagesAreCopies)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    ASSERT_EQ(worker.Start(0), 0);
    Numbered message(0, 5);
    worker.Post(message);
    // The mailbox already holds its own copy with number 5, so this change must not show in the
    // trace.
    message.number = 6;
    EXPECT_EQ(worker.Terminate(), kObject0);
    EXPECT_EQ(worker.Trace(), (std::vector<std::string>{"first 5", "second 5", "terminate"}));
}

TEST(MTHR_ThreadBase, PostToParentReachesTheParentsMailbox)
{
    MTHR_MessageQueue parent;
    Worker worker(parent);
    // The worker is never started: posting to the parent works from the calling thread too.
    worker.PostToParent(Numbered(7, 8));
    std::unique_ptr<MTHR_MessageBase> received;
    ASSERT_TRUE(parent.Get(received));
    EXPECT_EQ(received->TypeId(), 1);
    EXPECT_EQ(received->GetSenderThreadId(), 7u);
    EXPECT_EQ(static_cast<Numbered&>(*received).number, 8);
    // This child's parent queue is the worker's own mailbox, which is how threads are chained.
    Worker child(worker.GetMailbox());
    child.PostToParent(Numbered(0, 9));
    EXPECT_TRUE(worker.HasMessage(1));
    EXPECT_FALSE(worker.HasMessage(3));
}

TEST(MTHR_ThreadBase, DestroyingAThreadDeletesTheMessagesLeftInItsMailbox)
{
    // Both workers leave messages behind, one because it never runs and the other because its loop
    // ends early. The count must return to this value once they are destroyed.
    int before = Numbered::Live();
    {
        MTHR_MessageQueue parent;
        Worker idle(parent);
        for (int i = 0; i < 3; ++i) {
            idle.Post(Numbered(0, i));
        }
        EXPECT_EQ(Numbered::Live(), before + 3);

        Worker ended(parent);
        ASSERT_EQ(ended.Start(0), 0);
        ended.Post(Numbered(0, 0));  // ends the loop
        ended.Post(Numbered(0, 1));
        AwaitEnd(ended);
    }
    EXPECT_EQ(Numbered::Live(), before);
}

// A thread that never ran cannot take the terminate message.
TEST(MTHR_ThreadBase, TerminateDoesNotWaitForAThreadThatNeverStarted)
{
    MTHR_MessageQueue parent;
    Worker unstarted(parent);
    // Waiting would never finish here, so Terminate has to fail at once.
    EXPECT_EQ(unstarted.Terminate(), WAIT_FAILED);

    Worker failed(parent, 0);  // created at once, suspended
    // SuspendThread returns the previous count, so 1 becomes 2. The resume inside Start only
    // brings it back to 1, the thread stays suspended and Start reports -1.
    ASSERT_EQ(SuspendThread(failed.GetHandle()), 1u);
    ASSERT_EQ(failed.Start(0), -1);
    EXPECT_EQ(failed.Terminate(), WAIT_FAILED);
    // The refused Terminate must not leave its message in the mailbox, where it would end the
    // thread if it ran later.
    EXPECT_FALSE(failed.HasMessage(-1));
    // Let it run and end, so that it ends before the object does.
    failed.Post(MTHR_ThreadBase::TerminateMessage());
    // The previous count of 1 means that this resume brings it to 0 and the thread finally runs.
    // It then finds the terminate message posted above.
    EXPECT_EQ(failed.Resume(), 1u);
    AwaitEnd(failed);
    EXPECT_EQ(ExitCode(failed), 0u);
}
