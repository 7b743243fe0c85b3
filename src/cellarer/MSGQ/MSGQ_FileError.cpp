#include "MSGQ/MSGQ_FileError.h"

MSGQ_FileError::MSGQ_FileError() = default;

MSGQ_FileError::MSGQ_FileError(DWORD senderThreadId, const XGEN_TaskMessageData& data, int32_t errorClass)
    : MSGQ_Message(senderThreadId, data), m_errorClass(errorClass)
{
}

MSGQ_FileError::MSGQ_FileError(const MSGQ_FileError& other) = default;

MSGQ_FileError::~MSGQ_FileError() = default;

const RWWString& MSGQ_FileError::DisplayName()
{
    static const RWWString* name = new RWWString(L"File Error");
    return *name;
}
