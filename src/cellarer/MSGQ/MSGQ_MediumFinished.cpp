#include "MSGQ/MSGQ_MediumFinished.h"

MSGQ_MediumFinished::MSGQ_MediumFinished() = default;

MSGQ_MediumFinished::MSGQ_MediumFinished(DWORD senderThreadId, const COMN_Guid& mediumId)
    : MSGQ_Message(senderThreadId), m_mediumId(mediumId)
{
}

MSGQ_MediumFinished::MSGQ_MediumFinished(const MSGQ_MediumFinished& other) = default;

MSGQ_MediumFinished::~MSGQ_MediumFinished() = default;

const RWWString& MSGQ_MediumFinished::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Thread Finished");
    return *name;
}
