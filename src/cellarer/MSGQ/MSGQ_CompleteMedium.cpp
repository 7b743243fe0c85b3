#include "MSGQ/MSGQ_CompleteMedium.h"

MSGQ_CompleteMedium::MSGQ_CompleteMedium() = default;

MSGQ_CompleteMedium::MSGQ_CompleteMedium(DWORD senderThreadId, const COMN_Guid& mediumId)
    : MSGQ_Message(senderThreadId), m_mediumId(mediumId)
{
}

MSGQ_CompleteMedium::MSGQ_CompleteMedium(const MSGQ_CompleteMedium& other) = default;

MSGQ_CompleteMedium::~MSGQ_CompleteMedium() = default;

const RWWString& MSGQ_CompleteMedium::DisplayName()
{
    static const RWWString* name = new RWWString(L"Complete Medium");
    return *name;
}
