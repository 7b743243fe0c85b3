#pragma once
// A Win32 waitable timer, created on demand by Create. A manual-reset timer
// stays signalled after an expiry until it is set again; a synchronization
// timer releases one wait per expiry.
#include "LTHR/LTHR_SynchObject.h"

class LTHR_TimerBase : public LTHR_SynchObject {
public:
    explicit LTHR_TimerBase(bool manualReset);
    ~LTHR_TimerBase() override;
    LTHR_TimerBase(const LTHR_TimerBase&) = delete;
    LTHR_TimerBase& operator=(const LTHR_TimerBase&) = delete;

    HANDLE GetHandle() const override { return m_handle; }
    bool IsValid() const override;
    // First expiry after dueMilliseconds from now, then one every
    // periodMilliseconds (0: once). Setting it again re-arms the same timer.
    virtual bool Set(DWORD dueMilliseconds, LONG periodMilliseconds);

    // Creates the timer (closing one held before); answers IsValid().
    bool Create();
    bool SetPeriodic(LONG milliseconds);
    // No further expiries; the handle stays open.
    bool Cancel();

private:
    HANDLE m_handle;
    bool m_manualReset;
};
