#include "MSGQ/MSGQ_AbortConfirmation.h"

MSGQ_AbortConfirmation::MSGQ_AbortConfirmation() = default;

MSGQ_AbortConfirmation::MSGQ_AbortConfirmation(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_AbortConfirmation::MSGQ_AbortConfirmation(const MSGQ_AbortConfirmation& other) = default;

MSGQ_AbortConfirmation::~MSGQ_AbortConfirmation() = default;

const RWWString& MSGQ_AbortConfirmation::DisplayName()
{
    static const RWWString* name = new RWWString(L"Abort Confirmation");
    return *name;
}
