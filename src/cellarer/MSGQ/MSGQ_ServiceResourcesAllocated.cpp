#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"

MSGQ_ServiceResourcesAllocated::MSGQ_ServiceResourcesAllocated() = default;

MSGQ_ServiceResourcesAllocated::MSGQ_ServiceResourcesAllocated(DWORD senderThreadId, int32_t taskId)
    : MSGQ_Message(senderThreadId), m_taskId(taskId)
{
}

MSGQ_ServiceResourcesAllocated::MSGQ_ServiceResourcesAllocated(const MSGQ_ServiceResourcesAllocated& other) = default;

MSGQ_ServiceResourcesAllocated::~MSGQ_ServiceResourcesAllocated() = default;

const RWWString& MSGQ_ServiceResourcesAllocated::DisplayName()
{
    static const RWWString* name = new RWWString(L"Service Thread Resources Allocated");
    return *name;
}
