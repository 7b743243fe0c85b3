#include "MSGQ/MSGQ_MediumMessage.h"

MSGQ_MediumMessage::MSGQ_MediumMessage() = default;

MSGQ_MediumMessage::MSGQ_MediumMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data, bool abortTask)
    : MSGQ_Message(senderThreadId, data), m_abortTask(abortTask)
{
}

MSGQ_MediumMessage::MSGQ_MediumMessage(const MSGQ_MediumMessage& other) = default;

MSGQ_MediumMessage::~MSGQ_MediumMessage() = default;

const RWWString& MSGQ_MediumMessage::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Message");
    return *name;
}
