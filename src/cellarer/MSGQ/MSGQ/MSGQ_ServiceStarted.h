#pragma once
// A service thread starts its task. Type id 13, "Service Thread Started".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_ServiceStarted : public MSGQ_Message<MSGQ_ServiceStarted, MTHR_MessageBase, 13> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ServiceStarted";

    MSGQ_ServiceStarted();
    MSGQ_ServiceStarted(DWORD senderThreadId, int32_t taskId);
    MSGQ_ServiceStarted(const MSGQ_ServiceStarted& other);
    MSGQ_ServiceStarted& operator=(const MSGQ_ServiceStarted&) = delete;
    ~MSGQ_ServiceStarted() override;

    static const RWWString& DisplayName();

    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }

private:
    int32_t m_taskId = 0;
};
