#pragma once
// A progress message of a medium thread. Type id 22, "Medium Progress Info".
#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_MediumProgressInfo : public MSGQ_Message<MSGQ_MediumProgressInfo, MSGQ_TaskMessage, 22> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumProgressInfo";

    MSGQ_MediumProgressInfo();
    MSGQ_MediumProgressInfo(DWORD senderThreadId, const XGEN_TaskMessageData& data);
    MSGQ_MediumProgressInfo(const MSGQ_MediumProgressInfo& other);
    MSGQ_MediumProgressInfo& operator=(const MSGQ_MediumProgressInfo&) = delete;
    ~MSGQ_MediumProgressInfo() override;

    static const RWWString& DisplayName();
};
