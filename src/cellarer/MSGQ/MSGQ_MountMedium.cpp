#include "MSGQ/MSGQ_MountMedium.h"

MSGQ_MountMedium::MSGQ_MountMedium() = default;

MSGQ_MountMedium::MSGQ_MountMedium(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_MountMedium::MSGQ_MountMedium(const MSGQ_MountMedium& other) = default;

MSGQ_MountMedium::~MSGQ_MountMedium() = default;

const RWWString& MSGQ_MountMedium::DisplayName()
{
    static const RWWString* name = new RWWString(L"Mount Medium");
    return *name;
}
