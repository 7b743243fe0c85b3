#include "MSGQ/MSGQ_MediumStatusUpdate.h"

MSGQ_MediumStatusUpdate::MSGQ_MediumStatusUpdate() = default;

MSGQ_MediumStatusUpdate::MSGQ_MediumStatusUpdate(DWORD senderThreadId, uint64_t bytes)
    : MSGQ_Message(senderThreadId), m_bytes(bytes)
{
}

MSGQ_MediumStatusUpdate::MSGQ_MediumStatusUpdate(const MSGQ_MediumStatusUpdate& other) = default;

MSGQ_MediumStatusUpdate::~MSGQ_MediumStatusUpdate() = default;

const RWWString& MSGQ_MediumStatusUpdate::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Thread Status Update");
    return *name;
}
