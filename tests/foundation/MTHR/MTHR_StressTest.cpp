/*
 * Floods four child threads with numbered messages and checks that nothing is lost or reordered in
 * either direction. The parent posts to each child's mailbox, alternating two message types within
 * one sequence. Each child answers from its own thread into the single parent queue that all
 * children share, so replies of different children may interleave and order is checked per child.
 * The children's own counters are read only after their threads have ended.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

#include "LTHR/LTHR_Functions.h"
#include "MTHR/MTHR_ThreadBase.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "MTHR_TestMessages.h"
#include "win32/Windows.h"

namespace {

using Work = TestMessage<11>;
using Note = TestMessage<12>;
using Reply = TestMessage<13>;

constexpr int kChildren = 4;
// Per child: this many from the parent, as many replies back: 100,000 in all.
constexpr int kPerChild = 12500;

// Takes the parent's two message types, checks that they come in posting
// order (one sequence across both types) and answers each with a reply.
class Echo : public MTHR_ThreadBase {
public:
    Echo(const MTHR_MessageQueue& parent, int index) : MTHR_ThreadBase(parent, L"Echo", 1), m_index(index)
    {
        RegisterCallback(MTHR_ThreadCallback<Echo, Work>(&Echo::OnWork, L"callback"));
        RegisterCallback(MTHR_ThreadCallback<Echo, Note>(&Echo::OnNote, L"callback"));
    }

    // Plain integers suffice: the child's thread writes them, and the test reads them only after
    // Terminate has reported the end of that thread.
    int received = 0;
    int outOfOrder = 0;

private:
    bool OnWork(Work* message) { return Take(*message); }
    bool OnNote(Note* message) { return Take(*message); }

    bool Take(const MTHR_MessageBase& message)
    {
        // Both types carry a sequence but have no common base that exposes it, so the type id
        // picks the cast.
        int sequence = message.TypeId() == Work().TypeId() ? static_cast<const Work&>(message).sequence
                                                            : static_cast<const Note&>(message).sequence;
        // received doubles as the next expected sequence. It counts messages and does not
        // resynchronise, so after 0 the arrivals 2 and 3 would both count as out of order.
        if (sequence != received) {
            ++outOfOrder;
        }
        ++received;
        PostToParent(Reply(LTHR_GetCurrentThreadId(), m_index, sequence));
        return true;
    }

    int m_index;
};

}  // namespace

TEST(MTHR_Stress, FourThreadsExchangeMessagesInPostingOrder)
{
    // Declared before the children, so it is destroyed after them.
    MTHR_MessageQueue parent;
    std::vector<std::unique_ptr<Echo>> children;
    for (int i = 0; i < kChildren; ++i) {
        children.push_back(std::make_unique<Echo>(parent, i));
        ASSERT_EQ(children.back()->Start(0), 0);
    }
    DWORD self = LTHR_GetCurrentThreadId();
    for (int sequence = 0; sequence < kPerChild; ++sequence) {
        for (int i = 0; i < kChildren; ++i) {
            // Even numbers go as Work and odd ones as Note, so order must hold across types and
            // not just within one.
            if (sequence % 2 == 0) {
                children[i]->Post(Work(self, i, sequence));
            } else {
                children[i]->Post(Note(self, i, sequence));
            }
        }
    }
    std::array<int, kChildren> next{};
    int replies = 0;
    int outOfOrder = 0;
    while (replies < kChildren * kPerChild) {
        ASSERT_TRUE(parent.Wait(30000)) << replies << " replies";
        std::unique_ptr<MTHR_MessageBase> message;
        // One wait may cover many queued replies, so the queue is drained before waiting again.
        while (parent.Get(message)) {
            ASSERT_EQ(message->TypeId(), Reply().TypeId());
            const Reply& reply = static_cast<const Reply&>(*message);
            // The number indexes next and children, so a bad value has to stop the test before it
            // is used.
            ASSERT_GE(reply.number, 0);
            ASSERT_LT(reply.number, kChildren);
            EXPECT_EQ(reply.GetSenderThreadId(), children[reply.number]->GetThreadId());
            if (reply.sequence != next[reply.number]) {
                ++outOfOrder;
            }
            // Follows the reply actually seen, so a single gap counts once: after 0, the arrivals
            // 2 and 3 add one error, not two.
            next[reply.number] = reply.sequence + 1;
            ++replies;
        }
    }
    EXPECT_EQ(outOfOrder, 0);
    for (auto& child : children) {
        EXPECT_EQ(child->Terminate(), static_cast<DWORD>(WAIT_OBJECT_0));
        // Starts at 1 so that the expected 0 must come from the call.
        DWORD code = 1;
        EXPECT_TRUE(GetExitCodeThread(child->GetHandle(), &code));
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(child->received, kPerChild);
        EXPECT_EQ(child->outOfOrder, 0);
    }
    EXPECT_FALSE(parent.Wait(0));
}
