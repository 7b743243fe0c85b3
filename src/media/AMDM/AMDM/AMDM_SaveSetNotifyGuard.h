#pragma once
// Makes an archive operation report its start and its end to the save
// set's listener exactly once, also when it returns early or an exception
// leaves it. The operation makes the guard first, calls StartSent and
// EndSent just before it sends those events itself, and the guard's end
// sends whatever is missing, with the operation's error, or 1054047 (kind
// 5) when the operation's status holds none. Event pairs (AELM_ProgressEvent):
// AELM_WriteStarted and AELM_WriteEnded, AELM_VerifyStarted and
// AELM_VerifyEnded, AELM_RetrieveStarted and AELM_RetrieveEnded.
#include <cstdint>

#include "ARCH/ARCH_ErrorCode.h"

class AELM_SaveSet;

class AMDM_SaveSetNotifyGuard {
public:
    AMDM_SaveSetNotifyGuard(AELM_SaveSet* saveSet, const ARCH_ErrorCode* status, int32_t startEvent, int32_t endEvent);
    // Never throws: a listener's exception is logged.
    ~AMDM_SaveSetNotifyGuard();
    AMDM_SaveSetNotifyGuard(const AMDM_SaveSetNotifyGuard&) = delete;
    AMDM_SaveSetNotifyGuard& operator=(const AMDM_SaveSetNotifyGuard&) = delete;

    void StartSent() { m_startSent = true; }
    void EndSent()
    {
        m_startSent = true;
        m_endSent = true;
    }

private:
    void Send(int32_t event, const ARCH_ErrorCode& status) noexcept;

    bool m_endSent = false;
    bool m_startSent = false;
    AELM_SaveSet* m_saveSet;
    const ARCH_ErrorCode* m_status;
    int32_t m_startEvent;
    int32_t m_endEvent;
};
