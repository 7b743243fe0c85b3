#include "MSGQ/MSGQ_SendTaskMessage.h"

MSGQ_SendTaskMessage::MSGQ_SendTaskMessage() = default;

MSGQ_SendTaskMessage::MSGQ_SendTaskMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data,
                                           const RWWString& serviceName, int32_t taskId)
    : MSGQ_Message(senderThreadId, data), m_serviceName(serviceName), m_taskId(taskId)
{
}

MSGQ_SendTaskMessage::MSGQ_SendTaskMessage(const MSGQ_SendTaskMessage& other) = default;

MSGQ_SendTaskMessage::~MSGQ_SendTaskMessage() = default;

const RWWString& MSGQ_SendTaskMessage::DisplayName()
{
    static const RWWString* name = new RWWString(L"Send Task Message");
    return *name;
}
