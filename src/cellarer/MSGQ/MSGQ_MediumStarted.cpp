#include "MSGQ/MSGQ_MediumStarted.h"

MSGQ_MediumStarted::MSGQ_MediumStarted() = default;

MSGQ_MediumStarted::MSGQ_MediumStarted(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_MediumStarted::MSGQ_MediumStarted(const MSGQ_MediumStarted& other) = default;

MSGQ_MediumStarted::~MSGQ_MediumStarted() = default;

const RWWString& MSGQ_MediumStarted::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Thread Started");
    return *name;
}
