#pragma once
// A service thread's percent complete rose. Type id 15, "Service Thread Status
// Update".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"
#include "rwtools/RWWString.h"

class MSGQ_ServiceStatusUpdate : public MSGQ_Message<MSGQ_ServiceStatusUpdate, MTHR_MessageBase, 15> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ServiceStatusUpdate";

    MSGQ_ServiceStatusUpdate();
    MSGQ_ServiceStatusUpdate(DWORD senderThreadId, int32_t taskId, const RWWString& serviceName,
                             int32_t percentComplete);
    MSGQ_ServiceStatusUpdate(const MSGQ_ServiceStatusUpdate& other);
    MSGQ_ServiceStatusUpdate& operator=(const MSGQ_ServiceStatusUpdate&) = delete;
    ~MSGQ_ServiceStatusUpdate() override;

    static const RWWString& DisplayName();

    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }
    // The task's service.
    RWWString GetServiceName() const { return m_serviceName; }
    // The task's percent complete.
    int32_t GetPercentComplete() const { return m_percentComplete; }

private:
    int32_t m_taskId = 0;
    RWWString m_serviceName;
    int32_t m_percentComplete = 0;
};
