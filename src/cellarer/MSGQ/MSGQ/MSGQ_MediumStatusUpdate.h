#pragma once
// A medium thread processed more bytes. Type id 24, "Medium Thread Status
// Update".
#include <cstdint>

#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_MediumStatusUpdate : public MSGQ_Message<MSGQ_MediumStatusUpdate, MTHR_MessageBase, 24> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumStatusUpdate";

    MSGQ_MediumStatusUpdate();
    MSGQ_MediumStatusUpdate(DWORD senderThreadId, uint64_t bytes);
    MSGQ_MediumStatusUpdate(const MSGQ_MediumStatusUpdate& other);
    MSGQ_MediumStatusUpdate& operator=(const MSGQ_MediumStatusUpdate&) = delete;
    ~MSGQ_MediumStatusUpdate() override;

    static const RWWString& DisplayName();

    // Bytes processed since the last update.
    uint64_t GetBytes() const { return m_bytes; }

private:
    uint64_t m_bytes = 0;
};
