#pragma once
// A medium thread waits to lock or mount its medium; the data says what it
// waits for. Type id 3, "Waiting for Medium".
#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_WaitingForMedium : public MSGQ_Message<MSGQ_WaitingForMedium, MSGQ_TaskMessage, 3> {
public:
    static constexpr char kSourceFile[] = "MSGQ_WaitingForMedium";

    MSGQ_WaitingForMedium();
    MSGQ_WaitingForMedium(DWORD senderThreadId, const XGEN_TaskMessageData& data);
    MSGQ_WaitingForMedium(const MSGQ_WaitingForMedium& other);
    MSGQ_WaitingForMedium& operator=(const MSGQ_WaitingForMedium&) = delete;
    ~MSGQ_WaitingForMedium() override;

    static const RWWString& DisplayName();
};
