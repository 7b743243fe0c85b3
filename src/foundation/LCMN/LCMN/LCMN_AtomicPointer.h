#pragma once
// A pointer set once by whichever thread gets there first; the object it
// points to is deleted at process exit. For objects of static storage
// duration.
#include "LCMN/LCMN_ExitCallbackRegistry.h"
#include "win32/Win32Sync.h"

template <typename T>
class LCMN_AtomicPointer {
public:
    LCMN_AtomicPointer() : m_pointer(nullptr) { LCMN_RegisterExitCallback(&LCMN_AtomicPointer::DeleteAtExit, this); }
    LCMN_AtomicPointer(const LCMN_AtomicPointer&) = delete;
    LCMN_AtomicPointer& operator=(const LCMN_AtomicPointer&) = delete;

    // True when the pointer was null and now is value; false otherwise:
    // the caller then frees its own object and uses the one installed.
    bool CompareAndSet(T* value)
    {
        return Get() == nullptr && InterlockedCompareExchangePointer(Slot(), value, nullptr) == nullptr;
    }
    T* Get() const { return static_cast<T*>(__atomic_load_n(&m_pointer, __ATOMIC_ACQUIRE)); }

private:
    PVOID volatile* Slot() { return &m_pointer; }
    static void DeleteAtExit(void* self)
    {
        auto* pointer = static_cast<LCMN_AtomicPointer*>(self);
        delete static_cast<T*>(InterlockedExchangePointer(pointer->Slot(), nullptr));
    }

    PVOID volatile m_pointer;
};
