#include "MSGQ/MSGQ_MediumMounted.h"

MSGQ_MediumMounted::MSGQ_MediumMounted() = default;

MSGQ_MediumMounted::MSGQ_MediumMounted(DWORD senderThreadId, const XGEN_TaskMessageData& data)
    : MSGQ_Message(senderThreadId, data)
{
}

MSGQ_MediumMounted::MSGQ_MediumMounted(const MSGQ_MediumMounted& other) = default;

MSGQ_MediumMounted::~MSGQ_MediumMounted() = default;

const RWWString& MSGQ_MediumMounted::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Mounted");
    return *name;
}
