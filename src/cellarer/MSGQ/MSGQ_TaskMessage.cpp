#include "MSGQ/MSGQ_TaskMessage.h"

MSGQ_TaskMessage::MSGQ_TaskMessage() = default;

MSGQ_TaskMessage::MSGQ_TaskMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data)
    : MTHR_MessageBase(senderThreadId), m_data(data)
{
}

MSGQ_TaskMessage::MSGQ_TaskMessage(const MSGQ_TaskMessage& other) = default;

MSGQ_TaskMessage::~MSGQ_TaskMessage() = default;

void MSGQ_TaskMessage::SetObject(const COMN_Guid& id)
{
    m_data.SetObjectKind(kObjectKind);
    m_data.SetId(id);
}
