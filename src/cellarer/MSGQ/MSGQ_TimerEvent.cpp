#include "MSGQ/MSGQ_TimerEvent.h"

MSGQ_TimerEvent::MSGQ_TimerEvent() = default;

MSGQ_TimerEvent::MSGQ_TimerEvent(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_TimerEvent::MSGQ_TimerEvent(const MSGQ_TimerEvent& other) = default;

MSGQ_TimerEvent::~MSGQ_TimerEvent() = default;

const RWWString& MSGQ_TimerEvent::DisplayName()
{
    static const RWWString* name = new RWWString(L"Timer Event");
    return *name;
}
