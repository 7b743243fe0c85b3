#pragma once
// A medium's free space fell below its completion margin: the service has it
// completed. Type id 18, "Complete Medium".
#include "COMN/COMN_Guid.h"
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_CompleteMedium : public MSGQ_Message<MSGQ_CompleteMedium, MTHR_MessageBase, 18> {
public:
    static constexpr char kSourceFile[] = "MSGQ_CompleteMedium";

    MSGQ_CompleteMedium();
    MSGQ_CompleteMedium(DWORD senderThreadId, const COMN_Guid& mediumId);
    MSGQ_CompleteMedium(const MSGQ_CompleteMedium& other);
    MSGQ_CompleteMedium& operator=(const MSGQ_CompleteMedium&) = delete;
    ~MSGQ_CompleteMedium() override;

    static const RWWString& DisplayName();

    // The medium to complete.
    COMN_Guid GetMediumId() const { return m_mediumId; }

private:
    COMN_Guid m_mediumId;
};
