#pragma once
// A medium thread acts on an abort (once per thread). Type id 2, "Abort
// Confirmation".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_AbortConfirmation : public MSGQ_Message<MSGQ_AbortConfirmation, MTHR_MessageBase, 2> {
public:
    static constexpr char kSourceFile[] = "MSGQ_AbortConfirmation";

    MSGQ_AbortConfirmation();
    explicit MSGQ_AbortConfirmation(DWORD senderThreadId);
    MSGQ_AbortConfirmation(const MSGQ_AbortConfirmation& other);
    MSGQ_AbortConfirmation& operator=(const MSGQ_AbortConfirmation&) = delete;
    ~MSGQ_AbortConfirmation() override;

    static const RWWString& DisplayName();
};
