#include "MSGQ/MSGQ_ThreadStarted.h"

MSGQ_ThreadStarted::MSGQ_ThreadStarted() = default;

MSGQ_ThreadStarted::MSGQ_ThreadStarted(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_ThreadStarted::MSGQ_ThreadStarted(const MSGQ_ThreadStarted& other) = default;

MSGQ_ThreadStarted::~MSGQ_ThreadStarted() = default;

const RWWString& MSGQ_ThreadStarted::DisplayName()
{
    static const RWWString* name = new RWWString(L"Thread Started");
    return *name;
}
