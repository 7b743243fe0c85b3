#include "MSGQ/MSGQ_ServiceStatusUpdate.h"

MSGQ_ServiceStatusUpdate::MSGQ_ServiceStatusUpdate() = default;

MSGQ_ServiceStatusUpdate::MSGQ_ServiceStatusUpdate(DWORD senderThreadId, int32_t taskId, const RWWString& serviceName,
                                                   int32_t percentComplete)
    : MSGQ_Message(senderThreadId), m_taskId(taskId), m_serviceName(serviceName), m_percentComplete(percentComplete)
{
}

MSGQ_ServiceStatusUpdate::MSGQ_ServiceStatusUpdate(const MSGQ_ServiceStatusUpdate& other) = default;

MSGQ_ServiceStatusUpdate::~MSGQ_ServiceStatusUpdate() = default;

const RWWString& MSGQ_ServiceStatusUpdate::DisplayName()
{
    static const RWWString* name = new RWWString(L"Service Thread Status Update");
    return *name;
}
