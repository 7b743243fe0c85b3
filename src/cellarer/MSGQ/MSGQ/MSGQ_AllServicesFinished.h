#pragma once
// No more services come and no task is active. Type id 10, "All Services
// Finished".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_AllServicesFinished : public MSGQ_Message<MSGQ_AllServicesFinished, MTHR_MessageBase, 10> {
public:
    static constexpr char kSourceFile[] = "MSGQ_AllServicesFinished";

    MSGQ_AllServicesFinished();
    explicit MSGQ_AllServicesFinished(DWORD senderThreadId);
    MSGQ_AllServicesFinished(const MSGQ_AllServicesFinished& other);
    MSGQ_AllServicesFinished& operator=(const MSGQ_AllServicesFinished&) = delete;
    ~MSGQ_AllServicesFinished() override;

    static const RWWString& DisplayName();
};
