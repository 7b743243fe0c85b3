#include "MSGQ/MSGQ_ProcessArchive.h"

MSGQ_ProcessArchive::MSGQ_ProcessArchive() = default;

MSGQ_ProcessArchive::MSGQ_ProcessArchive(DWORD senderThreadId, const AMDM_MediumPtr& medium,
                                         const AELM_ArchiveBase::Ptr& archive, bool recoveryPass, bool continueOnError)
    : MSGQ_Message(senderThreadId), m_medium(medium), m_archive(archive), m_recoveryPass(recoveryPass),
      m_continueOnError(continueOnError)
{
}

MSGQ_ProcessArchive::MSGQ_ProcessArchive(const MSGQ_ProcessArchive& other) = default;

MSGQ_ProcessArchive::~MSGQ_ProcessArchive() = default;

const RWWString& MSGQ_ProcessArchive::DisplayName()
{
    static const RWWString* name = new RWWString(L"Process Archive");
    return *name;
}
