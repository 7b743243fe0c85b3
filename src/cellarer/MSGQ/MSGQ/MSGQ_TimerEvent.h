#pragma once
// One tick of a thread's periodic timer, posted by the thread into its own
// mailbox. Type id 5, "Timer Event".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_TimerEvent : public MSGQ_Message<MSGQ_TimerEvent, MTHR_MessageBase, 5> {
public:
    static constexpr char kSourceFile[] = "MSGQ_TimerEvent";

    MSGQ_TimerEvent();
    explicit MSGQ_TimerEvent(DWORD senderThreadId);
    MSGQ_TimerEvent(const MSGQ_TimerEvent& other);
    MSGQ_TimerEvent& operator=(const MSGQ_TimerEvent&) = delete;
    ~MSGQ_TimerEvent() override;

    static const RWWString& DisplayName();
};
