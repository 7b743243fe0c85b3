#pragma once
// A call-back of one argument, and its binding of an object and a member
// function. Calling an unbound call-back is an impossible state: it is
// reported and ends the process.
#include "COMN/COMN_Die.h"

template <typename Result, typename Argument>
class COMN_CallBackServer1 {
public:
    virtual ~COMN_CallBackServer1() = default;
    virtual Result Call(Argument argument) = 0;
    virtual bool IsInitialized() const = 0;
};

template <typename Target, typename Argument>
class COMN_CallBackClientVoid1 : public COMN_CallBackServer1<void, Argument> {
public:
    using Member = void (Target::*)(Argument);

    COMN_CallBackClientVoid1(Target* target, Member member) : m_target(target), m_member(member) {}

    void Call(Argument argument) override
    {
        if (!IsInitialized()) {
            COMN_Die(1, L"IsInitialized()", "COMN_CallBack", __LINE__);
        }
        (m_target->*m_member)(argument);
    }
    bool IsInitialized() const override { return m_target != nullptr && m_member != nullptr; }

private:
    Target* m_target;
    Member m_member;
};
