#include "MSGQ/MSGQ_AbortRequest.h"

MSGQ_AbortRequest::MSGQ_AbortRequest() = default;

MSGQ_AbortRequest::MSGQ_AbortRequest(DWORD senderThreadId, const XGEN_TaskMessageData& data, DWORD threadId)
    : MSGQ_Message(senderThreadId, data), m_threadId(threadId)
{
}

MSGQ_AbortRequest::MSGQ_AbortRequest(const MSGQ_AbortRequest& other) = default;

MSGQ_AbortRequest::~MSGQ_AbortRequest() = default;

const RWWString& MSGQ_AbortRequest::DisplayName()
{
    static const RWWString* name = new RWWString(L"Abort Request");
    return *name;
}
