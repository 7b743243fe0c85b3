#pragma once
// Asks a thread to abort; the data says why, as a numbered message. Any thread
// sees a pending abort by looking for this type in its own mailbox. Type id 1,
// "Abort Request".
#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_AbortRequest : public MSGQ_Message<MSGQ_AbortRequest, MSGQ_TaskMessage, 1> {
public:
    static constexpr char kSourceFile[] = "MSGQ_AbortRequest";

    MSGQ_AbortRequest();
    MSGQ_AbortRequest(DWORD senderThreadId, const XGEN_TaskMessageData& data, DWORD threadId);
    MSGQ_AbortRequest(const MSGQ_AbortRequest& other);
    MSGQ_AbortRequest& operator=(const MSGQ_AbortRequest&) = delete;
    ~MSGQ_AbortRequest() override;

    static const RWWString& DisplayName();

    // The own id of the thread that is to abort.
    DWORD GetThreadId() const { return m_threadId; }

private:
    DWORD m_threadId = 0;
};
