#pragma once
// A handler that calls a member function of thread class T for messages of
// class M. The message loop hands it only messages of M's type id; the
// thread and the message are converted with run-time checks (a mismatch
// throws std::bad_cast, which ends the loop).
#include "COMN/COMN_new.h"
#include "MTHR/MTHR_CallbackBase.h"
#include "MTHR/MTHR_MessageBase.h"
#include "MTHR/MTHR_ThreadBase.h"

template <typename T, typename M>
class MTHR_ThreadCallback : public MTHR_CallbackBase {
public:
    typedef bool (T::*Member)(M* message);

    MTHR_ThreadCallback(Member member, const RWWString& name) : MTHR_CallbackBase(name), m_member(member) {}

    bool Invoke(MTHR_ThreadBase* thread, MTHR_MessageBase* message) override
    {
        T& target = dynamic_cast<T&>(*thread);
        M& typed = dynamic_cast<M&>(*message);
        return (target.*m_member)(&typed);
    }

    MTHR_CallbackBase* Clone() const override { return new ("MTHR_ThreadCallback", 60) MTHR_ThreadCallback(*this); }

    int32_t MessageTypeId() const override
    {
        M message;
        return message.TypeId();
    }

private:
    Member m_member;
};
