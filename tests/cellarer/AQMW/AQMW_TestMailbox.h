#pragma once
// A parent mailbox that a test reads in order: Next waits (10 s at most)
// for the next message a thread posted upward.
#include <gtest/gtest.h>

#include <memory>

#include "MTHR/MTHR_MessageQueue.h"

class TestMailbox : public MTHR_MessageQueue {
public:
    std::unique_ptr<MTHR_MessageBase> Next()
    {
        std::unique_ptr<MTHR_MessageBase> message;
        for (int turn = 0; turn < 1000 && !Get(message); ++turn) {
            Wait(10);
        }
        EXPECT_TRUE(message) << "no message arrived";
        return message;
    }

    // The next message, which must be of class M (null otherwise).
    template <typename M>
    std::unique_ptr<M> Expect()
    {
        std::unique_ptr<MTHR_MessageBase> message = Next();
        if (!message) {
            return nullptr;
        }
        M* typed = dynamic_cast<M*>(message.get());
        EXPECT_NE(typed, nullptr) << "got type " << message->TypeId() << ", wanted " << M::kTypeId;
        if (typed == nullptr) {
            return nullptr;
        }
        message.release();
        return std::unique_ptr<M>(typed);
    }
};
