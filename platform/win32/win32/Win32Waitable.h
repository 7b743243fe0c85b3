#pragma once
// Waitable kernel objects, for stand-ins that add kinds of their own.
//
// A waitable object (event, semaphore, waitable timer, thread) keeps its
// signal state in memory under one process-wide wait lock, so that a wait
// for all of several objects takes them in one step. A wait checks the
// objects under the lock in the order given (the lowest ready index wins);
// when none will do, it enters its thread's wake descriptor (an eventfd)
// into each object's list of waiters and sleeps in poll() on it (and on a
// timer's timerfd). Every change towards signalled writes to the waiters'
// descriptors, so no change between the check and the sleep is lost.
//
// The shared state (PlatformWaitable) is the kernel object; each handle is a
// PlatformWaitableObject that refers to it, so two handles of one named
// object share one state. See docs/design.md, "Waits, threads and timers".
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "win32/Win32Handle.h"

class PlatformWaitable {
public:
    PlatformWaitable() = default;
    virtual ~PlatformWaitable();
    PlatformWaitable(const PlatformWaitable&) = delete;
    PlatformWaitable& operator=(const PlatformWaitable&) = delete;

    // All of the following is called with the wait lock held.
    // Whether a wait for the object is satisfied now.
    virtual bool Ready() { return m_signalled; }
    // A wait was satisfied by the object: an auto-reset object resets here,
    // a semaphore counts down.
    virtual void Take() {}
    // Whether a signal releases every thread waiting at that moment, even
    // when the object is reset before they look (manual-reset objects).
    virtual bool ReleasesAllWaiters() const { return true; }
    // A descriptor whose readability means the object may have become
    // signalled (a timer's timerfd), or -1.
    virtual int SourceDescriptor() const { return -1; }
    // How often the object has turned signalled.
    uint64_t SignalCount() const { return m_signalCount; }
    void AddWaiter(int wakeDescriptor);
    void RemoveWaiter(int wakeDescriptor);

protected:
    void SetSignalled(bool signalled);
    bool IsSignalled() const { return m_signalled; }
    // Makes every waiting thread look at its objects again.
    void WakeWaiters();

private:
    bool m_signalled = false;
    uint64_t m_signalCount = 0;
    std::vector<int> m_waiters;
};

// The handle's object of a waitable kernel object.
class PlatformWaitableObject : public PlatformKernelObject {
public:
    explicit PlatformWaitableObject(std::shared_ptr<PlatformWaitable> waitable) : m_waitable(std::move(waitable)) {}
    DWORD Wait(DWORD milliseconds) override;
    const std::shared_ptr<PlatformWaitable>& Waitable() const { return m_waitable; }

private:
    std::shared_ptr<PlatformWaitable> m_waitable;
};

// The process-wide wait lock. Never destroyed: handles may be used from
// static destructors.
std::unique_lock<std::mutex> PlatformLockWaits();

// Enters a new handle for the state into the handle table.
HANDLE PlatformInsertWaitableHandle(std::shared_ptr<PlatformWaitable> waitable);

// The state of an open handle, of one kind: null with ERROR_INVALID_HANDLE
// when the handle is not open or refers to another kind.
template <typename State>
std::shared_ptr<State> PlatformReferenceWaitableAs(HANDLE handle)
{
    std::shared_ptr<PlatformWaitableObject> object = PlatformReferenceHandleAs<PlatformWaitableObject>(handle);
    std::shared_ptr<State> state = object ? std::dynamic_pointer_cast<State>(object->Waitable()) : nullptr;
    if (!state) {
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return state;
}

// Waits until one of the objects (the lowest ready index wins) or all of
// them at once are ready, and takes what it waited for. Answers
// WAIT_OBJECT_0 + index (wait for one), WAIT_OBJECT_0 (wait for all),
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD PlatformWaitForObjects(const std::vector<std::shared_ptr<PlatformWaitable>>& objects, bool waitAll,
                             DWORD milliseconds);
