#include "MSGQ/MSGQ_ServiceStarted.h"

MSGQ_ServiceStarted::MSGQ_ServiceStarted() = default;

MSGQ_ServiceStarted::MSGQ_ServiceStarted(DWORD senderThreadId, int32_t taskId)
    : MSGQ_Message(senderThreadId), m_taskId(taskId)
{
}

MSGQ_ServiceStarted::MSGQ_ServiceStarted(const MSGQ_ServiceStarted& other) = default;

MSGQ_ServiceStarted::~MSGQ_ServiceStarted() = default;

const RWWString& MSGQ_ServiceStarted::DisplayName()
{
    static const RWWString* name = new RWWString(L"Service Thread Started");
    return *name;
}
