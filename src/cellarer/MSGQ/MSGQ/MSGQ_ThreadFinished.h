#pragma once
// Queued into a thread's own mailbox just before the message that ends its
// loop. Type id 7, "Thread Finished".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_ThreadFinished : public MSGQ_Message<MSGQ_ThreadFinished, MTHR_MessageBase, 7> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ThreadFinished";

    MSGQ_ThreadFinished();
    explicit MSGQ_ThreadFinished(DWORD senderThreadId);
    MSGQ_ThreadFinished(const MSGQ_ThreadFinished& other);
    MSGQ_ThreadFinished& operator=(const MSGQ_ThreadFinished&) = delete;
    ~MSGQ_ThreadFinished() override;

    static const RWWString& DisplayName();
};
