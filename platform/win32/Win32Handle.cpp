/*
 * Keeps the process-wide table that maps handles to reference counted kernel objects, and builds
 * unnamed mutexes, process handles and the general handle calls on it. A call looks its handle up
 * under the table's lock, takes a shared reference and works on the object after the lock is
 * dropped, so a slow wait does not block other handles. Named mutexes are passed on to the global
 * objects, which use the same table.
 */
#include "win32/Win32Handle.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "private/iWin32GlobalObjects.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"

namespace {

// Pseudo handles are fixed values that have no table entry, so functions that accept them compare
// against them before any lookup.
const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// Never destroyed: handles may be closed from static destructors.
struct HandleTable {
    std::mutex mutex;
    std::unordered_map<HANDLE, std::shared_ptr<PlatformKernelObject>> objects;
};

HandleTable& Table()
{
    static HandleTable* table = new HandleTable();
    return *table;
}

// A recursive mutex for the threads of this process. Ownership goes by thread id, with 0 for free,
// and the internal lock is held only while the fields are examined or changed.
class Mutex : public PlatformKernelObject {
public:
    DWORD Wait(DWORD milliseconds) override
    {
        DWORD self = GetCurrentThreadId();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            if (m_owner == self) {
                ++m_count;
                return WAIT_OBJECT_0;
            }
            // An owner that ended without releasing is cleared here, and the block below takes the
            // mutex in the same pass and returns WAIT_ABANDONED once. Later waits return
            // WAIT_OBJECT_0 again.
            if (m_owner != 0 && !iWin32ThreadAlive(m_owner)) {
                m_owner = 0;
                m_count = 0;
                m_abandoned = true;
            }
            if (m_owner == 0) {
                m_owner = self;
                m_count = 1;
                bool abandoned = m_abandoned;
                m_abandoned = false;
                return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
            }
            // Checked after the attempt to take the mutex, so a wait of 0 ms still gets a free
            // one.
            if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
            // An owner thread that ends without releasing cannot signal, so
            // look at it again now and then.
            auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            m_released.wait_until(lock, milliseconds == INFINITE ? slice : std::min(slice, deadline));
        }
    }

    BOOL Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_owner != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // Only the release that matches the first wait frees the mutex. One waiter is woken, since
        // only one can become the owner.
        if (--m_count == 0) {
            m_owner = 0;
            m_released.notify_one();
        }
        return TRUE;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    DWORD m_owner = 0;
    LONG m_count = 0;
    bool m_abandoned = false;
};

// Remembers a process id and the access asked for at opening. It overrides neither Wait nor
// Duplicate, so both fail with the base class's errors.
class Process : public PlatformKernelObject {
public:
    Process(pid_t id, DWORD access) : m_id(id), m_access(access) {}
    pid_t Id() const { return m_id; }
    bool MayTerminate() const { return (m_access & PROCESS_TERMINATE) != 0; }

private:
    pid_t m_id;
    DWORD m_access;
};

}  // namespace

PlatformKernelObject::~PlatformKernelObject() = default;

// The default for objects that cannot be waited on; a class that supports waiting overrides it.
DWORD PlatformKernelObject::Wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

std::shared_ptr<PlatformKernelObject> PlatformKernelObject::Duplicate(DWORD, bool)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access, BOOL,
                     DWORD options)
{
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The pseudo handle is this process without asking the kernel.
    auto isSelf = [](HANDLE process) {
        return process == kCurrentProcess || PlatformProcessIdOfHandle(process) == GetCurrentProcessId();
    };
    // Both ends must be this process, because the table is private to it. A handle that is not a
    // process handle yields id 0 and is refused as well.
    if (!isSelf(sourceProcess) || !isSelf(targetProcess)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::shared_ptr<PlatformKernelObject> object = PlatformReferenceHandle(source);
    if (!object) {
        return FALSE;
    }
    std::shared_ptr<PlatformKernelObject> copy = object->Duplicate(access, (options & DUPLICATE_SAME_ACCESS) != 0);
    if (!copy) {
        return FALSE;
    }
    *target = PlatformInsertHandle(std::move(copy));
    // The source is closed only after the copy has its handle, so a failed duplication leaves the
    // source open.
    if ((options & DUPLICATE_CLOSE_SOURCE) != 0) {
        CloseHandle(source);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HANDLE PlatformInsertHandle(std::shared_ptr<PlatformKernelObject> object)
{
    // The object's address serves as the handle, and it is read before the pointer is moved into
    // the table. It stays unique as long as the table keeps the object alive.
    HANDLE handle = object.get();
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.objects[handle] = std::move(object);
    return handle;
}

// The returned reference keeps the object alive even if another thread closes the handle during
// the call, for instance in the middle of a wait.
std::shared_ptr<PlatformKernelObject> PlatformReferenceHandle(HANDLE handle)
{
    HandleTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(handle);
    if (it == table.objects.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == kCurrentProcess || handle == kCurrentThread) {
        return TRUE;
    }
    std::shared_ptr<PlatformKernelObject> released;
    {
        HandleTable& table = Table();
        std::lock_guard<std::mutex> lock(table.mutex);
        auto it = table.objects.find(handle);
        if (it == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The reference is moved out, so that a destructor which closes files or unmaps memory
        // does not run under the table's lock.
        released = std::move(it->second);
        table.objects.erase(it);
    }
    // The object may be destroyed here, outside the table's lock.
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    std::shared_ptr<PlatformKernelObject> object = PlatformReferenceHandle(handle);
    if (!object) {
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

HANDLE CreateMutexW(SECURITY_ATTRIBUTES*, BOOL initialOwner, LPCWSTR name)
{
    if (name != nullptr) {
        std::string path;
        // A name that is not accepted gives null with the error set by the path function; it does
        // not fall back to an unnamed mutex.
        return iWin32GlobalObjectPath(name, path) ? iWin32OpenGlobalMutex(path, true, initialOwner != FALSE) : nullptr;
    }
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) {
        // No other thread can know this mutex yet, so the wait returns at once.
        mutex->Wait(INFINITE);
    }
    SetLastError(ERROR_SUCCESS);
    return PlatformInsertHandle(mutex);
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name)
{
    std::string path;
    return iWin32GlobalObjectPath(name, path) ? iWin32OpenGlobalMutex(path, false, false) : nullptr;
}

BOOL ReleaseMutex(HANDLE handle)
{
    // The global kind is tried first: 0 or 1 is its final answer, and -1 passes the handle on to
    // the unnamed kind.
    int global = iWin32ReleaseGlobalMutex(handle);
    if (global >= 0) {
        return global;
    }
    std::shared_ptr<Mutex> mutex = PlatformReferenceHandleAs<Mutex>(handle);
    return mutex ? mutex->Release() : FALSE;
}

HANDLE GetCurrentProcess() { return kCurrentProcess; }

HANDLE GetCurrentThread() { return kCurrentThread; }

HANDLE OpenProcess(DWORD access, BOOL, DWORD processId)
{
    pid_t id = static_cast<pid_t>(processId);
    // Zero and negative ids are refused because kill would take them as process groups. Signal 0
    // only tests for existence, and an error such as EPERM still means that the process is there.
    if (id <= 0 || (::kill(id, 0) != 0 && errno == ESRCH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return PlatformInsertHandle(std::make_shared<Process>(id, access));
}

// Returns 0 for a handle that is not a process, which cannot be mistaken for an id, since
// OpenProcess accepts only positive ones.
DWORD PlatformProcessIdOfHandle(HANDLE handle)
{
    if (handle == kCurrentProcess) {
        return GetCurrentProcessId();
    }
    std::shared_ptr<Process> process = PlatformReferenceHandleAs<Process>(handle);
    return process ? static_cast<DWORD>(process->Id()) : 0;
}

BOOL TerminateProcess(HANDLE handle, UINT exitCode)
{
    pid_t id = ::getpid();
    if (handle != kCurrentProcess) {
        std::shared_ptr<Process> process = PlatformReferenceHandleAs<Process>(handle);
        if (!process) {
            return FALSE;
        }
        if (!process->MayTerminate()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        id = process->Id();
    }
    // This process ends itself so that the exit code survives, cut to its low 8 bits: 259 becomes
    // 3. Another process is ended by SIGKILL, which carries no exit code.
    if (id == ::getpid()) {
        ::_exit(static_cast<int>(exitCode & 0xFF));
    }
    if (::kill(id, SIGKILL) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}
