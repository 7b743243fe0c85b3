#pragma once
// Into a medium thread's mailbox: finish with the medium once the requests
// before it are done. From a medium thread to its service: the thread is done
// (its last message). Type id 20, "Medium Thread Finished".
#include "COMN/COMN_Guid.h"
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_MediumFinished : public MSGQ_Message<MSGQ_MediumFinished, MTHR_MessageBase, 20> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumFinished";

    MSGQ_MediumFinished();
    MSGQ_MediumFinished(DWORD senderThreadId, const COMN_Guid& mediumId);
    MSGQ_MediumFinished(const MSGQ_MediumFinished& other);
    MSGQ_MediumFinished& operator=(const MSGQ_MediumFinished&) = delete;
    ~MSGQ_MediumFinished() override;

    static const RWWString& DisplayName();

    // The medium thread's medium.
    COMN_Guid GetMediumId() const { return m_mediumId; }

private:
    COMN_Guid m_mediumId;
};
