#include "MSGQ/MSGQ_NoMoreServices.h"

MSGQ_NoMoreServices::MSGQ_NoMoreServices() = default;

MSGQ_NoMoreServices::MSGQ_NoMoreServices(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_NoMoreServices::MSGQ_NoMoreServices(const MSGQ_NoMoreServices& other) = default;

MSGQ_NoMoreServices::~MSGQ_NoMoreServices() = default;

const RWWString& MSGQ_NoMoreServices::DisplayName()
{
    static const RWWString* name = new RWWString(L"No More Services");
    return *name;
}
