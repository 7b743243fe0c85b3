#pragma once
// Message classes the message-thread tests post.
#include <atomic>
#include <string>

#include "COMN/COMN_new.h"
#include "MTHR/MTHR_MessageBase.h"

// A message of type Id with a number and a sequence; Live counts the
// objects of all such messages that exist.
template <int32_t Id>
class TestMessage : public MTHR_MessageBase {
public:
    TestMessage() { ++Live(); }
    TestMessage(DWORD sender, int number, int sequence = 0)
        : MTHR_MessageBase(sender), number(number), sequence(sequence)
    {
        ++Live();
    }
    TestMessage(const TestMessage& other) : MTHR_MessageBase(other), number(other.number), sequence(other.sequence)
    {
        ++Live();
    }
    ~TestMessage() override { --Live(); }

    int32_t TypeId() const override { return Id; }
    RWWString Name() const override { return RWWString(L"Test") + RWWString(std::to_wstring(Id)); }
    MTHR_MessageBase* Clone() const override { return new ("MTHR_TestMessages", 26) TestMessage(*this); }

    static std::atomic<int>& Live()
    {
        static std::atomic<int> live{0};
        return live;
    }

    int number = 0;
    int sequence = 0;
};
