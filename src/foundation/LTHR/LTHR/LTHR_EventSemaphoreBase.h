#pragma once
// A Win32 event. An empty name makes an unnamed event; a name makes the
// named event of this process, so objects given one name share one event.
#include "LTHR/LTHR_SynchObject.h"
#include "rwtools/RWCString.h"

class LTHR_EventSemaphoreBase : public LTHR_SynchObject {
public:
    // An event that cannot be created is reported as a failed assertion.
    LTHR_EventSemaphoreBase(bool manualReset, bool initiallySignalled, const RWCString& name);
    ~LTHR_EventSemaphoreBase() override;
    LTHR_EventSemaphoreBase(const LTHR_EventSemaphoreBase&) = delete;
    LTHR_EventSemaphoreBase& operator=(const LTHR_EventSemaphoreBase&) = delete;

    HANDLE GetHandle() const override { return m_handle; }
    bool IsValid() const override;

    // Creates the event (closing one held before); answers IsValid().
    bool Create(bool manualReset, bool initiallySignalled, const RWCString& name);
    bool Set();
    bool Reset();
    // The wait's result: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
    DWORD Wait(DWORD milliseconds, bool alertable = false);
    bool IsSignalled();
    const RWCString& GetName() const { return m_name; }

private:
    void Close();

    HANDLE m_handle;
    RWCString m_name;
};
