/*
 * Fixes the reset mode to manual and leaves everything else to the base.
 */
#include "LTHR/LTHR_ManualResetEventSemaphore.h"

LTHR_ManualResetEventSemaphore::LTHR_ManualResetEventSemaphore(bool initiallySignalled, const RWCString& name)
    : LTHR_EventSemaphoreBase(true, initiallySignalled, name)
{
}
