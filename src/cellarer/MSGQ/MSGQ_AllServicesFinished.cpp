#include "MSGQ/MSGQ_AllServicesFinished.h"

MSGQ_AllServicesFinished::MSGQ_AllServicesFinished() = default;

MSGQ_AllServicesFinished::MSGQ_AllServicesFinished(DWORD senderThreadId) : MSGQ_Message(senderThreadId) {}

MSGQ_AllServicesFinished::MSGQ_AllServicesFinished(const MSGQ_AllServicesFinished& other) = default;

MSGQ_AllServicesFinished::~MSGQ_AllServicesFinished() = default;

const RWWString& MSGQ_AllServicesFinished::DisplayName()
{
    static const RWWString* name = new RWWString(L"All Services Finished");
    return *name;
}
