#include "MSGQ/MSGQ_ThreadFinished.h"

MSGQ_ThreadFinished::MSGQ_ThreadFinished() = default;

MSGQ_ThreadFinished::MSGQ_ThreadFinished(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_ThreadFinished::MSGQ_ThreadFinished(const MSGQ_ThreadFinished& other) = default;

MSGQ_ThreadFinished::~MSGQ_ThreadFinished() = default;

const RWWString& MSGQ_ThreadFinished::DisplayName()
{
    static const RWWString* name = new RWWString(L"Thread Finished");
    return *name;
}
