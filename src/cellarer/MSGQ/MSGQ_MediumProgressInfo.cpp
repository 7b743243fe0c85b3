#include "MSGQ/MSGQ_MediumProgressInfo.h"

MSGQ_MediumProgressInfo::MSGQ_MediumProgressInfo() = default;

MSGQ_MediumProgressInfo::MSGQ_MediumProgressInfo(DWORD senderThreadId, const XGEN_TaskMessageData& data)
    : MSGQ_Message(senderThreadId, data)
{
}

MSGQ_MediumProgressInfo::MSGQ_MediumProgressInfo(const MSGQ_MediumProgressInfo& other) = default;

MSGQ_MediumProgressInfo::~MSGQ_MediumProgressInfo() = default;

const RWWString& MSGQ_MediumProgressInfo::DisplayName()
{
    static const RWWString* name = new RWWString(L"Medium Progress Info");
    return *name;
}
