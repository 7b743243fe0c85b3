#include "MSGQ/MSGQ_WaitingForMedium.h"

MSGQ_WaitingForMedium::MSGQ_WaitingForMedium() = default;

MSGQ_WaitingForMedium::MSGQ_WaitingForMedium(DWORD senderThreadId, const XGEN_TaskMessageData& data)
    : MSGQ_Message(senderThreadId, data)
{
}

MSGQ_WaitingForMedium::MSGQ_WaitingForMedium(const MSGQ_WaitingForMedium& other) = default;

MSGQ_WaitingForMedium::~MSGQ_WaitingForMedium() = default;

const RWWString& MSGQ_WaitingForMedium::DisplayName()
{
    static const RWWString* name = new RWWString(L"Waiting for Medium");
    return *name;
}
