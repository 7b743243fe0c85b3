#include "MSGQ/MSGQ_ServiceCreated.h"

MSGQ_ServiceCreated::MSGQ_ServiceCreated() = default;

MSGQ_ServiceCreated::MSGQ_ServiceCreated(int32_t taskId, const COMN_ReferenceCountPointer<AQMW_ServiceThread>& service)
    : m_taskId(taskId), m_service(service)
{
}

MSGQ_ServiceCreated::MSGQ_ServiceCreated(const MSGQ_ServiceCreated& other) = default;

MSGQ_ServiceCreated::~MSGQ_ServiceCreated() = default;

const RWWString& MSGQ_ServiceCreated::DisplayName()
{
    static const RWWString* name = new RWWString(L"Service Thread Created");
    return *name;
}
