#pragma once
// What a new thread needs from its starter: the object whose body it runs,
// the parameter, and the event by which it releases the starter. Shared by
// the two threads only during the start hand-shake.
#include "LTHR/LTHR_ManualResetEventSemaphore.h"

class LTHR_ThreadBase;

class LTHR_ThreadStartRecord {
public:
    LTHR_ThreadStartRecord(LTHR_ThreadBase* thread, DWORD parameter);

    LTHR_ManualResetEventSemaphore started;
    LTHR_ThreadBase* thread;
    DWORD parameter;
};
