/*
 * The event starts non-signalled, so the starter blocks until the new thread sets it.
 */
#include "LTHR/LTHR_ThreadStartRecord.h"

LTHR_ThreadStartRecord::LTHR_ThreadStartRecord(LTHR_ThreadBase* thread, DWORD parameter)
    : started(false), thread(thread), parameter(parameter)
{
}
