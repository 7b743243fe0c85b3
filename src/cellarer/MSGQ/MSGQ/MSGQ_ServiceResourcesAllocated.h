#pragma once
// A service has handed out its media (or gave up); the main loop waits for it
// before it takes the next task. Type id 16, "Service Thread Resources
// Allocated".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_ServiceResourcesAllocated : public MSGQ_Message<MSGQ_ServiceResourcesAllocated, MTHR_MessageBase, 16> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ServiceResourcesAllocated";

    MSGQ_ServiceResourcesAllocated();
    MSGQ_ServiceResourcesAllocated(DWORD senderThreadId, int32_t taskId);
    MSGQ_ServiceResourcesAllocated(const MSGQ_ServiceResourcesAllocated& other);
    MSGQ_ServiceResourcesAllocated& operator=(const MSGQ_ServiceResourcesAllocated&) = delete;
    ~MSGQ_ServiceResourcesAllocated() override;

    static const RWWString& DisplayName();

    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }

private:
    int32_t m_taskId = 0;
};
