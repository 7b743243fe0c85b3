#pragma once
// Queued into a thread's own mailbox once the thread runs; its handler is
// where the thread's work begins. Type id 6, "Thread Started".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_ThreadStarted : public MSGQ_Message<MSGQ_ThreadStarted, MTHR_MessageBase, 6> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ThreadStarted";

    MSGQ_ThreadStarted();
    explicit MSGQ_ThreadStarted(DWORD senderThreadId);
    MSGQ_ThreadStarted(const MSGQ_ThreadStarted& other);
    MSGQ_ThreadStarted& operator=(const MSGQ_ThreadStarted&) = delete;
    ~MSGQ_ThreadStarted() override;

    static const RWWString& DisplayName();
};
