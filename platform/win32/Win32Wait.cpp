/*
 * Provides Win32 events, semaphores, waitable timers and the waits on them over eventfd, timerfd
 * and poll. One process-wide mutex, the wait lock, guards the state of these objects and their
 * lists of waiters. A wait checks its objects under that lock; if they do not satisfy it, it
 * registers its thread's eventfd with them, lets go of the lock and sleeps in poll. A change that
 * signals an object writes to the registered eventfds, and each woken thread checks again, so
 * being woken is only a hint and the check decides. Names that belong to global objects are handed
 * to separate calls before this machinery is reached.
 */
#include "win32/Win32Wait.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <map>
#include <string>

#include "private/iWin32Descriptor.h"
#include "private/iWin32GlobalObjects.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Time.h"
#include "win32/Win32Waitable.h"

namespace {

// Allocated once and never freed, so that waits and changes made while the process exits still
// find a live mutex.
std::mutex& WaitMutex()
{
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

// An auto-reset event gives its signal to the one wait that takes it; a manual-reset event stays
// signalled until Reset, so Take leaves it alone.
class Event : public PlatformWaitable {
public:
    Event(bool manualReset, bool initialState) : m_manualReset(manualReset)
    {
        SetSignalled(initialState);
    }
    void Take() override
    {
        if (!m_manualReset) {
            SetSignalled(false);
        }
    }
    bool ReleasesAllWaiters() const override { return m_manualReset; }
    void Set() { SetSignalled(true); }
    void Reset() { SetSignalled(false); }

private:
    bool m_manualReset;
};

// The signal mirrors m_count > 0, and every change of the count must keep the two in step.
class Semaphore : public PlatformWaitable {
public:
    Semaphore(LONG initial, LONG maximum) : m_count(initial), m_maximum(maximum)
    {
        SetSignalled(m_count > 0);
    }
    bool Ready() override { return m_count > 0; }
    void Take() override
    {
        // Needs a Ready that answered true under the same hold of the wait lock; that keeps the
        // count from going below zero.
        --m_count;
        SetSignalled(m_count > 0);
    }
    bool ReleasesAllWaiters() const override { return false; }
    BOOL Release(LONG count, LONG* previous)
    {
        if (count < 1) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // Compares with the room left, because m_count + count could overflow. With a count of 3
        // and a maximum of 5, a release of 2 passes, while one of 3 fails and adds nothing.
        if (count > m_maximum - m_count) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previous != nullptr) {
            *previous = m_count;
        }
        m_count += count;
        // Does nothing when the count was already above zero, hence the separate wake below. When
        // it was zero the waiters are written to twice, which is harmless: one read empties an
        // eventfd.
        SetSignalled(true);
        WakeWaiters();  // also when it was signalled: a wait for all may want more
        return TRUE;
    }

private:
    LONG m_count;
    LONG m_maximum;
};

// The kernel counts the expiries and no thread of ours runs for them. They become a signal only
// when a wait asks Ready or Cancel collects them, so a sleeping wait must poll SourceDescriptor as
// well.
class Timer : public PlatformWaitable {
public:
    // Non-blocking, so that Collect returns at once when nothing has expired instead of hanging
    // with the wait lock held.
    explicit Timer(bool manualReset)
        : m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)), m_manualReset(manualReset)
    {
        if (!m_timer.IsOpen()) {
            SetLastErrorFromErrno();
        }
    }
    bool Created() const { return m_timer.IsOpen(); }
    bool Ready() override
    {
        Collect();
        return IsSignalled();
    }
    void Take() override
    {
        if (!m_manualReset) {
            SetSignalled(false);
        }
    }
    bool ReleasesAllWaiters() const override { return m_manualReset; }
    int SourceDescriptor() const override { return m_timer.Get(); }

    BOOL Set(LONGLONG due, LONG periodMs)
    {
        // A negative due time is a distance from now, any other an absolute time.
        LONGLONG ticks = due < 0 ? -due : RelativeTicks(due);  // 100 ns each
        if (ticks == 0) {
            ticks = 1;  // a zero time would disarm: expire at once instead
        }
        struct itimerspec spec = {};
        // A second has 10,000,000 ticks. A due time of -15,000,000 gives 1 second and a rest of
        // 5,000,000 ticks, which is 500,000,000 ns.
        spec.it_value.tv_sec = static_cast<time_t>(ticks / 10000000);
        spec.it_value.tv_nsec = static_cast<long>(ticks % 10000000) * 100;
        // A period of 0 leaves the interval zero, so the timer expires once; 2500 gives 2 s and
        // 500,000,000 ns.
        spec.it_interval.tv_sec = periodMs / 1000;
        spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
        if (::timerfd_settime(m_timer.Get(), 0, &spec, nullptr) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        // Setting the timer ends an earlier signal. An expiry that comes before this line is not
        // lost: it stays counted in the descriptor until the next Collect. When the call above
        // fails the old signal stays.
        SetSignalled(false);
        return TRUE;
    }

    BOOL Cancel()
    {
        // Must come before the timer is stopped, since timerfd_settime discards expiries not yet
        // read. A timer that had already expired thus stays signalled after the cancel.
        Collect();
        // An all-zero time disarms a timerfd.
        struct itimerspec stop = {};
        if (::timerfd_settime(m_timer.Get(), 0, &stop, nullptr) != 0) {
            SetLastErrorFromErrno();
            return FALSE;
        }
        return TRUE;
    }

private:
    // Turns expiries the descriptor has counted into the signal. Expiries
    // while it is signalled are dropped, so that the descriptor never stays
    // readable under a sleeping wait.
    void Collect()
    {
        uint64_t expiries = 0;
        // The read hands over the number of expiries and sets it back to zero: three missed
        // periods come as one read of 3 and make one signal. With none it fails and the signal
        // stays as it is.
        if (::read(m_timer.Get(), &expiries, sizeof(expiries)) == static_cast<ssize_t>(sizeof(expiries)) &&
            expiries > 0) {
            SetSignalled(true);
        }
    }

    // An absolute FILETIME as the time from now on the wall clock (0 when
    // it has passed).
    static LONGLONG RelativeTicks(LONGLONG due)
    {
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        return std::max<LONGLONG>(due - static_cast<LONGLONG>(PlatformFileTimeValue(now)), 0);
    }

    iWin32Descriptor m_timer;
    bool m_manualReset;
};

// Named events of this process. Never destroyed, like the handle table.
struct EventNames {
    std::mutex mutex;
    // Weak, so that a name does not keep its event alive: the event goes with its last handle or
    // wait, and the dead entry stays until a later named creation sweeps it out.
    std::map<std::wstring, std::weak_ptr<Event>> events;
};

EventNames& Names()
{
    static EventNames* names = new EventNames();
    return *names;
}

// When the name already stands for a live event the caller gets another handle to it, and
// manualReset and initialState are ignored.
HANDLE NewEvent(BOOL manualReset, BOOL initialState, const std::wstring* name)
{
    std::shared_ptr<Event> event;
    bool existed = false;
    // Declared out here so that it is held to the end of the function. Two threads creating the
    // same name at once then cannot both miss it and make two events.
    std::unique_lock<std::mutex> namesLock;
    if (name != nullptr) {
        EventNames& names = Names();
        namesLock = std::unique_lock<std::mutex>(names.mutex);
        for (auto it = names.events.begin(); it != names.events.end();) {
            it = it->second.expired() ? names.events.erase(it) : std::next(it);
        }
        auto found = names.events.find(*name);
        if (found != names.events.end()) {
            // The last owner may let go between the sweep and this line. The lock then gives null,
            // and a new event takes over the entry below.
            event = found->second.lock();
            existed = event != nullptr;
        }
    }
    if (!event) {
        event = std::make_shared<Event>(manualReset != FALSE, initialState != FALSE);
        if (name != nullptr) {
            Names().events[*name] = event;
        }
    }
    HANDLE handle = PlatformInsertWaitableHandle(event);
    // Set last, since it is how the caller tells a new event from one that was there.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The descriptor on which the calling thread sleeps while it waits; made on
// its first wait that has to sleep and closed when the thread ends. The
// plain number outlives the thread's other objects, so that waits in exit
// code after that still work (they make one more, left to the process end).
thread_local int t_wakeDescriptor = -1;

struct WakeDescriptorCloser {
    ~WakeDescriptorCloser()
    {
        if (t_wakeDescriptor >= 0) {
            ::close(t_wakeDescriptor);
            // A wait that comes later in the thread's exit then makes a new descriptor instead of
            // using a closed number.
            t_wakeDescriptor = -1;
        }
    }
};
thread_local WakeDescriptorCloser t_wakeDescriptorCloser;

// The descriptor, or -1 with the last error set.
int WakeDescriptor()
{
    if (t_wakeDescriptor < 0) {
        t_wakeDescriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (t_wakeDescriptor < 0) {
            SetLastErrorFromErrno();
            return -1;
        }
        (void)&t_wakeDescriptorCloser;  // registers the closing at the thread's end
    }
    return t_wakeDescriptor;
}

// One read empties the counter however many wakes were written. The descriptor must be
// non-blocking, because an empty one would otherwise hang here.
void Drain(int descriptor)
{
    uint64_t value = 0;
    (void)!::read(descriptor, &value, sizeof(value));
}

int PollTimeout(DWORD milliseconds, std::chrono::steady_clock::time_point deadline)
{
    if (milliseconds == INFINITE) {
        return -1;
    }
    // Rounds up: with 0.3 ms left, rounding down would give 0 and end the wait early. A deadline
    // that has passed gives 0, and a time above INT_MAX is cut to it, after which the wait loop
    // sleeps again for the rest.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

DWORD WaitForHandles(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Holds a reference to every object, so that closing a handle in another thread does not
    // destroy an object while it is waited on.
    std::vector<std::shared_ptr<PlatformWaitable>> objects;
    objects.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<PlatformWaitableObject> object = PlatformReferenceHandleAs<PlatformWaitableObject>(handles[i]);
        if (!object) {
            return WAIT_FAILED;
        }
        objects.push_back(object->Waitable());
    }
    return PlatformWaitForObjects(objects, waitAll != FALSE, milliseconds);
}

// Applies the change to the state of the handle's object of that kind,
// under the wait lock: FALSE (ERROR_INVALID_HANDLE) for another kind.
template <typename State, typename Change>
BOOL ChangeUnderWaitLock(HANDLE handle, Change change)
{
    // Taken before the lock and released after it, so if this is the last reference the object is
    // destroyed with the wait lock already free.
    std::shared_ptr<State> state = PlatformReferenceWaitableAs<State>(handle);
    if (!state) {
        return FALSE;
    }
    std::unique_lock<std::mutex> lock = PlatformLockWaits();
    return change(*state);
}

}  // namespace

PlatformWaitable::~PlatformWaitable() = default;

// Call it with the wait lock held once the object is shared. Only a real change counts: setting a
// signalled object again neither raises the count nor wakes anyone.
void PlatformWaitable::SetSignalled(bool signalled)
{
    if (signalled == m_signalled) {
        return;
    }
    m_signalled = signalled;
    if (signalled) {
        ++m_signalCount;
        WakeWaiters();
    }
}

// Waiters stay listed after a wake; each removes itself when its wait ends, since it may find
// nothing to take and sleep again.
void PlatformWaitable::WakeWaiters()
{
    uint64_t one = 1;
    for (int descriptor : m_waiters) {
        (void)!::write(descriptor, &one, sizeof(one));
    }
}

void PlatformWaitable::AddWaiter(int wakeDescriptor) { m_waiters.push_back(wakeDescriptor); }

// Removes one entry only. An object given twice to a wait for any is registered twice and removed
// twice.
void PlatformWaitable::RemoveWaiter(int wakeDescriptor)
{
    auto it = std::find(m_waiters.begin(), m_waiters.end(), wakeDescriptor);
    if (it != m_waiters.end()) {
        m_waiters.erase(it);
    }
}

std::unique_lock<std::mutex> PlatformLockWaits() { return std::unique_lock<std::mutex>(WaitMutex()); }

HANDLE PlatformInsertWaitableHandle(std::shared_ptr<PlatformWaitable> waitable)
{
    return PlatformInsertHandle(std::make_shared<PlatformWaitableObject>(std::move(waitable)));
}

// The list built here holds its own reference to the object for the length of the wait.
DWORD PlatformWaitableObject::Wait(DWORD milliseconds)
{
    return PlatformWaitForObjects({m_waitable}, false, milliseconds);
}

DWORD PlatformWaitForObjects(const std::vector<std::shared_ptr<PlatformWaitable>>& objects, bool waitAll,
                             DWORD milliseconds)
{
    size_t count = objects.size();
    if (waitAll) {
        for (size_t i = 0; i < count; ++i) {
            for (size_t j = i + 1; j < count; ++j) {
                // Compares objects, not handles, since two handles may share one. Taking an object
                // twice after a single Ready could draw two from a semaphore that holds one.
                if (objects[i] == objects[j]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    // Fixed once, so that wakes which find nothing to take do not lengthen the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    std::vector<uint64_t> signalCounts(count);
    std::vector<struct pollfd> descriptors;
    int wake = -1;
    std::unique_lock<std::mutex> lock = PlatformLockWaits();
    // Every way out after registering must pass here with the lock held, or the objects would go
    // on writing to this thread's descriptor.
    auto leave = [&](DWORD result) {
        if (wake >= 0) {
            for (const auto& object : objects) {
                object->RemoveWaiter(wake);
            }
        }
        return result;
    };
    for (bool first = true;; first = false) {
        if (waitAll) {
            bool all = true;
            for (const auto& object : objects) {
                all = object->Ready() && all;  // every timer collects its expiries
            }
            // Nothing is taken until all are ready in the same pass. The lock is held from the
            // check to the last Take, so no other thread can get in between.
            if (all) {
                for (const auto& object : objects) {
                    object->Take();
                }
                return leave(WAIT_OBJECT_0);
            }
        } else {
            // The lowest index wins: with objects 1 and 2 ready the answer is WAIT_OBJECT_0 + 1,
            // and object 2 keeps its signal.
            for (size_t i = 0; i < count; ++i) {
                PlatformWaitable& object = *objects[i];
                if (first) {
                    // Noted before the lock is first released, so that any later signal shows as a
                    // difference. If the count was 4 and a pulse makes it 5, the wait is released
                    // although the event is reset again.
                    signalCounts[i] = object.SignalCount();
                }
                // A manual-reset object signalled meanwhile releases the
                // wait even when it has been reset since.
                if (object.Ready() || (object.ReleasesAllWaiters() && object.SignalCount() != signalCounts[i])) {
                    object.Take();
                    return leave(WAIT_OBJECT_0 + static_cast<DWORD>(i));
                }
            }
        }
        // Comes after the check, so a wait of 0 ms still takes what is ready, and otherwise ends
        // here without making a descriptor.
        int timeout = PollTimeout(milliseconds, deadline);
        if (timeout == 0) {
            return leave(WAIT_TIMEOUT);
        }
        if (wake < 0) {
            wake = WakeDescriptor();
            if (wake < 0) {
                // Nothing is registered yet, so there is nothing for leave to undo.
                return WAIT_FAILED;
            }
            // A wake may be left over from this thread's previous wait: a timer whose expiry it
            // collected itself wrote to this descriptor too.
            Drain(wake);
            descriptors.push_back({wake, POLLIN, 0});
            for (const auto& object : objects) {
                // Done under the same hold of the lock as the check above, so no signal can fall
                // between the two unseen.
                object->AddWaiter(wake);
                if (object->SourceDescriptor() >= 0) {
                    descriptors.push_back({object->SourceDescriptor(), POLLIN, 0});
                }
            }
        }
        lock.unlock();
        int polled = ::poll(descriptors.data(), descriptors.size(), timeout);
        // Saved at once, because taking the lock and draining may change errno.
        int error = errno;
        lock.lock();
        // Drained before the objects are checked again: a wake written after this belongs to a
        // later change and must end the next sleep.
        Drain(wake);
        // An interrupted sleep goes round again with the time that is left, as does one that timed
        // out, which gets a last check first.
        if (polled < 0 && error != EINTR) {
            errno = error;
            SetLastErrorFromErrno();
            return leave(WAIT_FAILED);
        }
    }
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES*, BOOL manualReset, BOOL initialState, LPCWSTR name)
{
    if (name == nullptr) {
        return NewEvent(manualReset, initialState, nullptr);
    }
    std::string path;
    // Global names lead to an object outside this process's table; all others are known to this
    // process only.
    if (iWin32GlobalObjectPath(name, path)) {
        return iWin32OpenGlobalEvent(path, true, manualReset != FALSE, initialState != FALSE);
    }
    std::wstring key(name);
    return NewEvent(manualReset, initialState, &key);
}

HANDLE CreateEventA(SECURITY_ATTRIBUTES* attributes, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // An unnamed event must be handled here, as there is no string to convert.
    if (name == nullptr) {
        return NewEvent(manualReset, initialState, nullptr);
    }
    return CreateEventW(attributes, manualReset, initialState, PlatformUtf8ToWide(name).c_str());
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name)
{
    std::string path;
    return iWin32GlobalObjectPath(name, path) ? iWin32OpenGlobalEvent(path, false, true, false) : nullptr;
}

BOOL SetEvent(HANDLE handle)
{
    int global = iWin32ChangeGlobalEvent(handle, iWin32EventChange::Set);
    // Zero or more is the final answer for a global event; a negative value leaves the handle to
    // this process's own events.
    if (global >= 0) {
        return global;
    }
    return ChangeUnderWaitLock<Event>(handle, [](Event& event) {
        event.Set();
        return TRUE;
    });
}

BOOL ResetEvent(HANDLE handle)
{
    int global = iWin32ChangeGlobalEvent(handle, iWin32EventChange::Reset);
    if (global >= 0) {
        return global;
    }
    return ChangeUnderWaitLock<Event>(handle, [](Event& event) {
        event.Reset();
        return TRUE;
    });
}

BOOL PulseEvent(HANDLE handle)
{
    int global = iWin32ChangeGlobalEvent(handle, iWin32EventChange::Pulse);
    if (global >= 0) {
        return global;
    }
    // Set and reset in one step under the wait lock: every thread waiting
    // then is released, none later.
    return ChangeUnderWaitLock<Event>(handle, [](Event& event) {
        // Reset does not lower the signal count that Set raised, and that count is what a sleeping
        // wait on a manual-reset event compares.
        event.Set();
        event.Reset();
        return TRUE;
    });
}

HANDLE CreateSemaphoreW(SECURITY_ATTRIBUTES*, LONG initialCount, LONG maximumCount, LPCWSTR name)
{
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto semaphore = std::make_shared<Semaphore>(initialCount, maximumCount);
    HANDLE handle = PlatformInsertWaitableHandle(semaphore);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LONG* previousCount)
{
    return ChangeUnderWaitLock<Semaphore>(
        handle, [&](Semaphore& semaphore) { return semaphore.Release(releaseCount, previousCount); });
}

HANDLE CreateWaitableTimerW(SECURITY_ATTRIBUTES*, BOOL manualReset, LPCWSTR name)
{
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto timer = std::make_shared<Timer>(manualReset != FALSE);
    // The constructor cannot return a failure; it has set the last error, and no handle is made.
    if (!timer->Created()) {
        return nullptr;
    }
    HANDLE handle = PlatformInsertWaitableHandle(timer);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL SetWaitableTimer(HANDLE handle, const LARGE_INTEGER* dueTime, LONG period, PTIMERAPCROUTINE completionRoutine,
                      LPVOID, BOOL)
{
    return ChangeUnderWaitLock<Timer>(handle, [&](Timer& timer) {
        // Checked before the timer is touched, so a refused call leaves the earlier setting
        // running.
        if (dueTime == nullptr || period < 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        if (completionRoutine != nullptr) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        return timer.Set(dueTime->QuadPart, period);
    });
}

BOOL CancelWaitableTimer(HANDLE handle)
{
    return ChangeUnderWaitLock<Timer>(handle, [](Timer& timer) { return timer.Cancel(); });
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    return WaitForHandles(count, handles, waitAll, milliseconds);
}

// The unnamed last argument is ignored: no completion routines run during these waits.
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, BOOL)
{
    return WaitForHandles(count, handles, waitAll, milliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL)
{
    return WaitForSingleObject(handle, milliseconds);
}
