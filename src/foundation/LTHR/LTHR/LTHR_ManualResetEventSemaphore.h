#pragma once
// A manual-reset event: once set, every wait succeeds until it is reset.
#include "LTHR/LTHR_EventSemaphoreBase.h"

class LTHR_ManualResetEventSemaphore : public LTHR_EventSemaphoreBase {
public:
    explicit LTHR_ManualResetEventSemaphore(bool initiallySignalled = false, const RWCString& name = RWCString());
};
