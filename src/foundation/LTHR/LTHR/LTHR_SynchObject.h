#pragma once
// The common base of everything a thread can wait for, so that threads,
// events, timers and message queues go into one wait set.
#include "win32/Win32Types.h"

class LTHR_SynchObject {
public:
    virtual ~LTHR_SynchObject();
    // The handle to wait on.
    virtual HANDLE GetHandle() const = 0;
    // Whether that handle is valid.
    virtual bool IsValid() const = 0;
};
