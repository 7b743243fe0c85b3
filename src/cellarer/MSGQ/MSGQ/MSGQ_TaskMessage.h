#pragma once
// The base of the messages that carry a numbered task message for the
// coordinator (abort request, waiting for medium, medium mounted, send task
// message, file error, medium message, medium progress info). Type id, name
// and clone stay with the message classes.
#include "COMN/COMN_Guid.h"
#include "MTHR/MTHR_MessageBase.h"
#include "XGEN/XGEN_TaskMessageData.h"

class MSGQ_TaskMessage : public MTHR_MessageBase {
public:
    // Default data: code 0, severity 3, object kind 0, null id, no parameters.
    MSGQ_TaskMessage();
    MSGQ_TaskMessage(DWORD senderThreadId, const XGEN_TaskMessageData& data);
    MSGQ_TaskMessage(const MSGQ_TaskMessage& other);
    MSGQ_TaskMessage& operator=(const MSGQ_TaskMessage&) = delete;
    ~MSGQ_TaskMessage() override;

    XGEN_TaskMessageData GetData() const { return m_data; }
    // Stamps the message with an object: kind 2 and the id.
    void SetObject(const COMN_Guid& id);
    COMN_Guid GetObjectId() const { return m_data.GetId(); }

    // The object kind SetObject gives.
    static constexpr int32_t kObjectKind = 2;

private:
    XGEN_TaskMessageData m_data;
};
