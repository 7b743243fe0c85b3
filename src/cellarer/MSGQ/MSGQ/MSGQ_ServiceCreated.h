#pragma once
// The main thread created a task's service thread (and has not started it
// yet). The sender id is always 0. Type id 8, "Service Thread Created".
#include <cstdint>

#include "COMN/COMN_ReferenceCountPointer.h"
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class AQMW_ServiceThread;

class MSGQ_ServiceCreated : public MSGQ_Message<MSGQ_ServiceCreated, MTHR_MessageBase, 8> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ServiceCreated";

    MSGQ_ServiceCreated();
    MSGQ_ServiceCreated(int32_t taskId, const COMN_ReferenceCountPointer<AQMW_ServiceThread>& service);
    MSGQ_ServiceCreated(const MSGQ_ServiceCreated& other);
    MSGQ_ServiceCreated& operator=(const MSGQ_ServiceCreated&) = delete;
    ~MSGQ_ServiceCreated() override;

    static const RWWString& DisplayName();

    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }
    // The new service thread, shared with the receiver.
    COMN_ReferenceCountPointer<AQMW_ServiceThread> GetService() const { return m_service; }

private:
    int32_t m_taskId = 0;
    COMN_ReferenceCountPointer<AQMW_ServiceThread> m_service;
};
