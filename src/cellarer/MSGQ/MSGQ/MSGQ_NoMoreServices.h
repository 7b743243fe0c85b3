#pragma once
// The main loop takes no more tasks. Type id 9, "No More Services".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_NoMoreServices : public MSGQ_Message<MSGQ_NoMoreServices, MTHR_MessageBase, 9> {
public:
    static constexpr char kSourceFile[] = "MSGQ_NoMoreServices";

    MSGQ_NoMoreServices();
    explicit MSGQ_NoMoreServices(DWORD senderThreadId);
    MSGQ_NoMoreServices(const MSGQ_NoMoreServices& other);
    MSGQ_NoMoreServices& operator=(const MSGQ_NoMoreServices&) = delete;
    ~MSGQ_NoMoreServices() override;

    static const RWWString& DisplayName();
};
