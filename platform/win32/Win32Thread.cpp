/*
 * Runs Windows-style threads, their suspension, priorities and thread-local slots on pthreads.
 * _beginthreadex makes a Thread object shared by the handle and the new thread, then waits until
 * that thread has published its id; the thread holds itself while its suspend count is above 0,
 * runs the routine, stores the exit code and signals. The calls that take a handle first turn it
 * into the Thread object or a kernel id. Thread-local values live in a vector of the thread itself
 * and are checked against shared slot generations.
 */
#include "win32/Win32Thread.h"

#include <limits.h>
#include <pthread.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <vector>

#include "win32/Win32Exception.h"
#include "win32/Win32Process.h"
#include "win32/Win32Waitable.h"

namespace {

// Two locks divide the state: m_mutex guards the id and the suspend count, the wait lock guards
// the exit code and the signalled state.
class Thread : public PlatformWaitable {
public:
    Thread(_beginthreadex_proc_type routine, void* argument, bool suspended)
        : m_routine(routine), m_argument(argument), m_suspendCount(suspended ? 1 : 0)
    {
    }

    // In the new thread.
    void Run()
    {
        // An alternate signal stack belongs to one thread, so the new thread has to ask for it
        // itself, before foreign code runs.
        PlatformEnsureAlternateSignalStack();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The id goes out before the hold; otherwise the creator of a suspended thread would
            // wait in WaitForId for a resume it cannot yet give.
            m_id = GetCurrentThreadId();
            m_changed.notify_all();
            HoldWhileSuspended(lock);
        }
        // No lock is held here, so the routine may suspend itself or be asked for its id.
        unsigned result = m_routine(m_argument);
        // Code and signal change under one lock, so whoever sees the thread signalled also reads
        // its final exit code.
        std::unique_lock<std::mutex> waits = PlatformLockWaits();
        m_exitCode = result;
        SetSignalled(true);
    }

    // In the creating thread: the id, once the new thread has told it.
    DWORD WaitForId()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_id != 0; });
        return m_id;
    }

    // Returns the count before the call, with negative counts shown as 0. A thread created
    // suspended starts at 1: the first resume returns 1 and lets it run, a second returns 0 and
    // leaves -1, and the next SuspendSelf raises that to 0 and goes straight on.
    DWORD Resume()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DWORD previous = m_suspendCount > 0 ? static_cast<DWORD>(m_suspendCount) : 0;
        --m_suspendCount;
        if (m_suspendCount <= 0) {
            m_changed.notify_all();
        }
        return previous;
    }

    // By the thread itself: held until resumed (at once when a resume came first).
    DWORD SuspendSelf()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        DWORD previous = m_suspendCount > 0 ? static_cast<DWORD>(m_suspendCount) : 0;
        ++m_suspendCount;
        HoldWhileSuspended(lock);
        return previous;
    }

    // By another thread: only while the thread is held anyway.
    DWORD SuspendOther()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A count above 0 under the lock means the thread is in its hold or about to enter it, and
        // cannot leave before the count drops. Raising it is then enough; a running thread is not
        // stopped from outside.
        if (m_suspendCount <= 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return static_cast<DWORD>(-1);
        }
        return static_cast<DWORD>(m_suspendCount++);
    }

    // 0 until the thread has told its id.
    DWORD Id()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_id;
    }

    // The signalled state decides, not the stored value, so a caller reads STILL_ACTIVE until Run
    // has finished its last step.
    DWORD ExitCode()
    {
        std::unique_lock<std::mutex> waits = PlatformLockWaits();
        return IsSignalled() ? m_exitCode : STILL_ACTIVE;
    }

private:
    // The wait gives up the caller's lock while it sleeps, which lets Resume in, and tests the
    // count again after each wakeup.
    void HoldWhileSuspended(std::unique_lock<std::mutex>& lock)
    {
        m_changed.wait(lock, [this] { return m_suspendCount <= 0; });
    }

    _beginthreadex_proc_type m_routine;
    void* m_argument;
    std::mutex m_mutex;
    // Serves two events, the id becoming known and the count reaching 0, so waiters test their own
    // condition and notifiers wake all.
    std::condition_variable m_changed;
    DWORD m_id = 0;
    // Above 0: held; below 0: resumes given ahead of the thread's own suspensions.
    LONG m_suspendCount;
    DWORD m_exitCode = STILL_ACTIVE;  // under the wait lock
};

// The thread object of the calling thread, when it was started here.
thread_local Thread* t_current = nullptr;

// Takes over the heap-allocated reference from _beginthreadex. The local copy keeps the object
// alive until the routine is done, even if the handle is closed earlier, and t_current lets the
// routine reach its own object through the pseudo-handle.
extern "C" void* ThreadMain(void* start)
{
    std::shared_ptr<Thread> thread(std::move(*static_cast<std::shared_ptr<Thread>*>(start)));
    delete static_cast<std::shared_ptr<Thread>*>(start);
    t_current = thread.get();
    thread->Run();
    t_current = nullptr;
    return nullptr;
}

// Also tells whether the handle means the calling thread, by pseudo-handle or by a real handle to
// itself; SuspendThread picks its path by that.
std::shared_ptr<Thread> ThreadOfHandle(HANDLE handle, bool* self)
{
    if (handle == GetCurrentThread()) {
        *self = true;
        // A thread not started by _beginthreadex, such as the main thread, has no Thread object to
        // suspend or resume.
        if (t_current == nullptr) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        // The running thread keeps its own object alive.
        return std::shared_ptr<Thread>(std::shared_ptr<Thread>(), t_current);
    }
    std::shared_ptr<Thread> thread = PlatformReferenceWaitableAs<Thread>(handle);
    *self = thread && thread.get() == t_current;
    return thread;
}

// The kernel id of the handle's thread: the calling thread for its
// pseudo-handle, 0 (with the last error) when there is none.
pid_t KernelIdOfHandle(HANDLE handle)
{
    // Settled before the object lookup, so priorities also work for threads without a Thread
    // object.
    if (handle == GetCurrentThread()) {
        return static_cast<pid_t>(GetCurrentThreadId());
    }
    bool self = false;
    std::shared_ptr<Thread> thread = ThreadOfHandle(handle, &self);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    DWORD id = thread->Id();
    if (id == 0) {
        SetLastError(ERROR_INVALID_HANDLE);  // created, not yet running its start
    }
    return static_cast<pid_t>(id);
}

struct PriorityLevel {
    int level;
    int nice;
};
// A lower nice value means a higher priority. SetThreadPriority needs an exact level from this
// table, GetThreadPriority looks up the nearest nice value.
constexpr std::array<PriorityLevel, 7> kPriorityLevels = {{{THREAD_PRIORITY_IDLE, 19},
                                                           {THREAD_PRIORITY_LOWEST, 10},
                                                           {THREAD_PRIORITY_BELOW_NORMAL, 5},
                                                           {THREAD_PRIORITY_NORMAL, 0},
                                                           {THREAD_PRIORITY_ABOVE_NORMAL, -5},
                                                           {THREAD_PRIORITY_HIGHEST, -10},
                                                           {THREAD_PRIORITY_TIME_CRITICAL, -20}}};

// Thread-local storage: a slot's generation changes whenever it is
// allocated or freed, so values stored under an earlier generation read as
// null. Never destroyed.
constexpr DWORD kTlsSlots = 1088;

// Allocating and freeing take the mutex; reading and setting values just load the atomic
// generation.
struct TlsSlots {
    std::mutex mutex;
    std::array<std::atomic<uint64_t>, kTlsSlots> generation{};  // odd while allocated
};

TlsSlots& Slots()
{
    static TlsSlots* slots = new TlsSlots();
    return *slots;
}

// The default generation 0 is even and so never matches an allocated slot: an untouched entry
// reads as null.
struct TlsValue {
    uint64_t generation = 0;
    void* value = nullptr;
};
typedef std::vector<TlsValue> TlsValues;

// The calling thread's values, released when the thread ends. The plain
// pointer outlives the thread's other objects: after the release, exit code
// reads nulls and what it sets is left to the process end.
thread_local TlsValues* t_tlsValues = nullptr;

struct TlsValuesRelease {
    ~TlsValuesRelease()
    {
        delete t_tlsValues;
        t_tlsValues = nullptr;
    }
};
thread_local TlsValuesRelease t_tlsValuesRelease;

// The slot's generation when it is allocated, else 0 with the last error set.
uint64_t AllocatedGeneration(DWORD index)
{
    // The range test comes first, as the index is the caller's. A slot counts 0 free, 1 allocated,
    // 2 freed, 3 allocated again.
    uint64_t generation = index < kTlsSlots ? Slots().generation[index].load(std::memory_order_acquire) : 0;
    if ((generation & 1) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return generation;
}

}  // namespace

uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type startAddress, void* argument,
                         unsigned initFlag, unsigned* threadId)
{
    if (security != nullptr || startAddress == nullptr) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto thread = std::make_shared<Thread>(startAddress, argument, (initFlag & CREATE_SUSPENDED) != 0);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nobody joins the thread; its end is learned through the waitable handle.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    int failure = 0;
    if (stackSize != 0) {
        // pthread_attr_setstacksize refuses sizes below the minimum, so small requests are raised
        // to it. A size of 0 keeps the default.
        failure = pthread_attr_setstacksize(&attributes, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    }
    // The new thread may outlive this call's locals, so it gets a reference of its own on the
    // heap. ThreadMain deletes it; if no thread was started, the failure branch does.
    auto* start = new std::shared_ptr<Thread>(thread);
    pthread_t id;
    if (failure == 0) {
        failure = pthread_create(&id, &attributes, &ThreadMain, start);
    }
    pthread_attr_destroy(&attributes);
    if (failure != 0) {
        delete start;
        errno = failure;
        SetLastErrorFromErrno();
        return 0;
    }
    // Waiting here means that whoever holds the handle finds the id already set.
    DWORD newId = thread->WaitForId();
    if (threadId != nullptr) {
        *threadId = newId;
    }
    return reinterpret_cast<uintptr_t>(PlatformInsertWaitableHandle(thread));
}

DWORD ResumeThread(HANDLE handle)
{
    bool self = false;
    std::shared_ptr<Thread> thread = ThreadOfHandle(handle, &self);
    return thread ? thread->Resume() : static_cast<DWORD>(-1);
}

DWORD SuspendThread(HANDLE handle)
{
    bool self = false;
    std::shared_ptr<Thread> thread = ThreadOfHandle(handle, &self);
    if (!thread) {
        return static_cast<DWORD>(-1);
    }
    return self ? thread->SuspendSelf() : thread->SuspendOther();
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode)
{
    std::shared_ptr<Thread> thread = PlatformReferenceWaitableAs<Thread>(handle);
    if (!thread || exitCode == nullptr) {
        if (thread) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    *exitCode = thread->ExitCode();
    return TRUE;
}

DWORD TlsAlloc()
{
    TlsSlots& slots = Slots();
    std::lock_guard<std::mutex> lock(slots.mutex);
    for (DWORD index = 0; index < kTlsSlots; ++index) {
        // Relaxed is enough under the mutex, which writers hold too; the release store pairs with
        // the acquire load in AllocatedGeneration.
        uint64_t generation = slots.generation[index].load(std::memory_order_relaxed);
        if ((generation & 1) == 0) {
            slots.generation[index].store(generation + 1, std::memory_order_release);
            return index;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    TlsSlots& slots = Slots();
    std::lock_guard<std::mutex> lock(slots.mutex);
    uint64_t generation = AllocatedGeneration(index);
    if (generation == 0) {
        return FALSE;
    }
    // The step to an even number makes the values of all threads stale at once, without visiting
    // them. What the values point to is left alone.
    slots.generation[index].store(generation + 1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    uint64_t generation = AllocatedGeneration(index);
    if (generation == 0) {
        return nullptr;
    }
    // Null is also a valid stored value, so the cleared error lets a caller tell it from a bad
    // index.
    SetLastError(ERROR_SUCCESS);
    // Covers a thread that has set nothing, a slot beyond its vector, and a value from before the
    // slot was freed and allocated again.
    if (t_tlsValues == nullptr || index >= t_tlsValues->size() || (*t_tlsValues)[index].generation != generation) {
        return nullptr;
    }
    return (*t_tlsValues)[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    uint64_t generation = AllocatedGeneration(index);
    if (generation == 0) {
        return FALSE;
    }
    if (t_tlsValues == nullptr) {
        t_tlsValues = new TlsValues();
        (void)&t_tlsValuesRelease;  // registers the release at the thread's end
    }
    if (index >= t_tlsValues->size()) {
        // Grows just as far as this slot; the entries in between get generation 0.
        t_tlsValues->resize(index + 1);
    }
    (*t_tlsValues)[index] = TlsValue{generation, value};
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int level)
{
    const PriorityLevel* found = nullptr;
    for (const PriorityLevel& entry : kPriorityLevels) {
        if (entry.level == level) {
            found = &entry;
        }
    }
    if (found == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    pid_t id = KernelIdOfHandle(thread);
    if (id == 0) {
        return FALSE;
    }
    // On Linux a thread id given with PRIO_PROCESS changes that one thread, not the whole process.
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(id), found->nice) != 0) {
        SetLastError(errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    pid_t id = KernelIdOfHandle(thread);
    if (id == 0) {
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    // -1 is also a valid nice value, so errno has to be cleared first to recognise a failure.
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(id));
    if (nice == -1 && errno != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    const PriorityLevel* nearest = &kPriorityLevels[0];
    for (const PriorityLevel& entry : kPriorityLevels) {
        // Nice 7 is 3 from LOWEST and 2 from BELOW_NORMAL, so it reads as BELOW_NORMAL. On a tie
        // the earlier, lower priority stays: -15 reads as HIGHEST.
        if (std::abs(entry.nice - nice) < std::abs(nearest->nice - nice)) {
            nearest = &entry;
        }
    }
    return nearest->level;
}
