#pragma once
// A numbered message about a medium. Type id 21, "Medium Message".
#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_MediumMessage : public MSGQ_Message<MSGQ_MediumMessage, MSGQ_TaskMessage, 21> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumMessage";

    MSGQ_MediumMessage();
    MSGQ_MediumMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data, bool abortTask);
    MSGQ_MediumMessage(const MSGQ_MediumMessage& other);
    MSGQ_MediumMessage& operator=(const MSGQ_MediumMessage&) = delete;
    ~MSGQ_MediumMessage() override;

    static const RWWString& DisplayName();

    // The whole task is to be aborted.
    bool IsAbortTask() const { return m_abortTask; }

private:
    bool m_abortTask = false;
};
