#pragma once
// A medium thread's wait for its medium is over (mounted, locked, enabled
// again). Data without a code (a disk medium back after a wait) has nothing
// to show. Type id 4, "Medium Mounted".
#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_MediumMounted : public MSGQ_Message<MSGQ_MediumMounted, MSGQ_TaskMessage, 4> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumMounted";

    MSGQ_MediumMounted();
    MSGQ_MediumMounted(DWORD senderThreadId, const XGEN_TaskMessageData& data);
    MSGQ_MediumMounted(const MSGQ_MediumMounted& other);
    MSGQ_MediumMounted& operator=(const MSGQ_MediumMounted&) = delete;
    ~MSGQ_MediumMounted() override;

    static const RWWString& DisplayName();
};
