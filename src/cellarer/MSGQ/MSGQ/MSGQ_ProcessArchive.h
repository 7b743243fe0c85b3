#pragma once
// Asks a medium thread to process one archive; the medium thread posts the
// same message back to its service when done. Type id 12, "Process Archive".
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumPtr.h"
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_ProcessArchive : public MSGQ_Message<MSGQ_ProcessArchive, MTHR_MessageBase, 12> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ProcessArchive";

    MSGQ_ProcessArchive();
    MSGQ_ProcessArchive(DWORD senderThreadId, const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                        bool recoveryPass, bool continueOnError);
    MSGQ_ProcessArchive(const MSGQ_ProcessArchive& other);
    MSGQ_ProcessArchive& operator=(const MSGQ_ProcessArchive&) = delete;
    ~MSGQ_ProcessArchive() override;

    static const RWWString& DisplayName();

    // The medium the archive lies on.
    AMDM_MediumPtr GetMedium() const { return m_medium; }
    // The archive; empty has a whole medium verified.
    AELM_ArchiveBase::Ptr GetArchive() const { return m_archive; }
    // The archive holds files written again after a failure.
    bool IsRecoveryPass() const { return m_recoveryPass; }
    // A read or data error of one file lets the pass go on.
    bool IsContinueOnError() const { return m_continueOnError; }

private:
    AMDM_MediumPtr m_medium;
    AELM_ArchiveBase::Ptr m_archive;
    bool m_recoveryPass = false;
    bool m_continueOnError = true;
};
