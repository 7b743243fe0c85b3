/*
 * Tests the message queue and the callback wrapper without running a message loop. The queue tests
 * post through one copy and read through another, because copies share one underlying queue and
 * one handle, and they use the live-object counters of the test messages to prove who owns a
 * message at each step. A second thread then shows that a post wakes a sleeping waiter. The
 * callback test invokes a cloned callback directly on a host object that is never started.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "MTHR/MTHR_MessageQueue.h"
#include "MTHR/MTHR_ThreadBase.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "MTHR_TestMessages.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

using First = TestMessage<21>;
using Second = TestMessage<22>;

}  // namespace

TEST(MTHR_MessageQueue, CopiesShareOneQueueOfOwnedMessages)
{
    // The counters are static for the whole process, so the checks compare with a starting value
    // and not with zero.
    int before = First::Live();
    int beforeSecond = Second::Live();
    {
        MTHR_MessageQueue mailbox;
        EXPECT_TRUE(mailbox.IsValid());
        std::unique_ptr<MTHR_MessageBase> message(new First(0, 9));
        // A failed Get on an empty queue must not reset the caller's pointer, so number 9 is still
        // readable afterwards.
        EXPECT_FALSE(mailbox.Get(message));
        EXPECT_EQ(static_cast<First&>(*message).number, 9);  // left alone
        EXPECT_FALSE(mailbox.Wait(0));

        MTHR_MessageQueue copy(mailbox);
        EXPECT_EQ(copy.GetHandle(), mailbox.GetHandle());
        First posted(3, 1);
        copy.Post(posted);
        copy.PostOwned(std::make_unique<Second>(4, 2));
        // A null message is not queued: after the two real messages are taken, the queue no longer
        // signals.
        copy.PostOwned(nullptr);
        EXPECT_TRUE(mailbox.Wait(0));
        EXPECT_TRUE(mailbox.Contains(22));
        EXPECT_FALSE(mailbox.Contains(23));

        ASSERT_TRUE(mailbox.Get(message));  // the message held before is deleted
        EXPECT_EQ(message->TypeId(), 21);
        EXPECT_NE(message.get(), &posted);
        EXPECT_EQ(message->GetSenderThreadId(), 3u);
        ASSERT_TRUE(mailbox.Get(message));
        EXPECT_EQ(message->TypeId(), 22);
        EXPECT_EQ(message->Name(), RWWString(L"Test22"));
        EXPECT_FALSE(mailbox.Wait(0));

        MTHR_MessageQueue other;
        other.Post(First(0, 3));
        other = mailbox;  // the other queue goes with its message
        EXPECT_FALSE(other.Wait(0));
        for (int i = 0; i < 3; ++i) {
            mailbox.Post(First(0, i));
        }
        mailbox.Clear();
        EXPECT_FALSE(copy.Wait(0));
        // Each successful Get replaced what message held, so it now owns only the Second taken
        // last, and the one First left is posted on the stack.
        EXPECT_EQ(First::Live(), before + 1);  // the one posted from here
        EXPECT_EQ(Second::Live(), beforeSecond + 1);  // the one taken out
        // The last copy deletes what is still queued.
        copy.Post(First(0, 4));
        // other has shared this queue since the assignment, so both messages vanish only when the
        // last of the three queue objects goes.
        other.Post(Second(0, 5));
    }
    EXPECT_EQ(First::Live(), before);
    EXPECT_EQ(Second::Live(), beforeSecond);
}

TEST(MTHR_MessageQueue, AnyThreadMayPost)
{
    MTHR_MessageQueue mailbox;
    // The post comes while this thread sleeps in its wait.
    const long waiter = static_cast<long>(::syscall(SYS_gettid));
    // The lambda captures a copy of the queue, and its post still reaches the waiting original.
    std::thread poster([mailbox, waiter]() mutable {
        testsupport::AwaitThreadSleepingIn(waiter, {SYS_futex, SYS_poll, SYS_ppoll});
        mailbox.Post(First(0, 1));
    });
    EXPECT_TRUE(mailbox.Wait(60000));
    poster.join();
    std::unique_ptr<MTHR_MessageBase> message;
    EXPECT_TRUE(mailbox.Get(message));
}

namespace {

class Host : public MTHR_ThreadBase {
public:
    Host() : MTHR_ThreadBase(MTHR_MessageQueue(), L"Host", 1) {}
    bool OnFirst(First*) { return true; }
};

}  // namespace

TEST(MTHR_Callback, IdsAreUniqueAndCopiesKeepThem)
{
    MTHR_ThreadCallback<Host, First> a(&Host::OnFirst, L"callback");
    MTHR_ThreadCallback<Host, First> b(&Host::OnFirst, L"other");
    EXPECT_GT(b.GetId(), a.GetId());
    EXPECT_EQ(a.GetName(), RWWString(L"callback"));
    EXPECT_EQ(a.MessageTypeId(), 21);
    std::unique_ptr<MTHR_CallbackBase> clone(a.Clone());
    EXPECT_EQ(clone->GetId(), a.GetId());
    EXPECT_EQ(clone->GetName(), a.GetName());
    EXPECT_EQ(clone->MessageTypeId(), 21);
    Host host;
    First message(0, 1);
    EXPECT_TRUE(clone->Invoke(&host, &message));
    // Invoke checks the real type of the message, so a Second given to a callback for First throws
    // and never reaches the host.
    Second wrong(0, 1);
    EXPECT_THROW(clone->Invoke(&host, &wrong), std::bad_cast);
}
