#pragma once
// A numbered message of a task, for the coordinator. Type id 17, "Send Task
// Message".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"
#include "rwtools/RWWString.h"

class MSGQ_SendTaskMessage : public MSGQ_Message<MSGQ_SendTaskMessage, MSGQ_TaskMessage, 17> {
public:
    static constexpr char kSourceFile[] = "MSGQ_SendTaskMessage";

    MSGQ_SendTaskMessage();
    MSGQ_SendTaskMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data, const RWWString& serviceName,
                         int32_t taskId);
    MSGQ_SendTaskMessage(const MSGQ_SendTaskMessage& other);
    MSGQ_SendTaskMessage& operator=(const MSGQ_SendTaskMessage&) = delete;
    ~MSGQ_SendTaskMessage() override;

    static const RWWString& DisplayName();

    // The task's service.
    RWWString GetServiceName() const { return m_serviceName; }
    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }

private:
    RWWString m_serviceName;
    int32_t m_taskId = 0;
};
