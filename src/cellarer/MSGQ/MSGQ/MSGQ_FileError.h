#pragma once
// A file failed; the data is its numbered error or warning. Type id 19, "File
// Error".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MSGQ/MSGQ_TaskMessage.h"

class MSGQ_FileError : public MSGQ_Message<MSGQ_FileError, MSGQ_TaskMessage, 19> {
public:
    static constexpr char kSourceFile[] = "MSGQ_FileError";

    MSGQ_FileError();
    MSGQ_FileError(DWORD senderThreadId, const XGEN_TaskMessageData& data, int32_t errorClass);
    MSGQ_FileError(const MSGQ_FileError& other);
    MSGQ_FileError& operator=(const MSGQ_FileError&) = delete;
    ~MSGQ_FileError() override;

    static const RWWString& DisplayName();

    // 1 warning, 2 error (both counted against the task's limits); any other value is only relayed.
    int32_t GetErrorClass() const { return m_errorClass; }

private:
    int32_t m_errorClass = 3;
};
