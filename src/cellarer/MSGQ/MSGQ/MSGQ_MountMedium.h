#pragma once
// Asks a medium thread to lock and mount its medium. Type id 11, "Mount
// Medium".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_MountMedium : public MSGQ_Message<MSGQ_MountMedium, MTHR_MessageBase, 11> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MountMedium";

    MSGQ_MountMedium();
    explicit MSGQ_MountMedium(DWORD senderThreadId);
    MSGQ_MountMedium(const MSGQ_MountMedium& other);
    MSGQ_MountMedium& operator=(const MSGQ_MountMedium&) = delete;
    ~MSGQ_MountMedium() override;

    static const RWWString& DisplayName();
};
