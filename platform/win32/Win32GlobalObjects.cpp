/*
 * Keeps named mutexes, events and memory mappings as files in the product's run folder, so that
 * processes of one user can share them by name. A name becomes a path, the file is opened or
 * created, and an object around it goes into the handle table; later calls turn the handle back
 * into that object. Mutexes rest on flock and a mark byte, events on shared words and a futex,
 * mappings on mmap. Within a process the handles of one mutex or event path share one state, so
 * the open functions hold the table's lock from lookup to entry.
 */
#include "private/iWin32GlobalObjects.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "private/iWin32Descriptor.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Memory.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kGlobalPrefix[] = L"Global\\";
// The array also holds the terminating null, hence the minus one: 8 elements give a length of 7.
constexpr size_t kGlobalPrefixLength = sizeof(kGlobalPrefix) / sizeof(wchar_t) - 1;

using Clock = std::chrono::steady_clock;

// The limit is fixed once at the start of a wait, so that retries and wakeups share one time
// budget. INFINITE maps to the clock's largest value, which a comparison with the current time
// does not reach.
Clock::time_point Deadline(DWORD milliseconds)
{
    return milliseconds == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
}

// Fails with the error of errno, except that a link in place of the file
// (O_NOFOLLOW) is refused as another user's object would be.
int FailFromErrno()
{
    if (errno == ELOOP) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        SetLastErrorFromErrno();
    }
    // The fixed -1 lets a caller record the error and return an invalid descriptor in one
    // statement.
    return -1;
}

// An existing object's file: a regular file of the calling user that no one
// else may write, or -1 with the last error set.
int OpenOwnFile(const std::string& path)
{
    iWin32Descriptor descriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!descriptor.IsOpen()) {
        return FailFromErrno();
    }
    // The checks use fstat on the open descriptor rather than stat on the path, so they describe
    // the very file that will be used even if the path is replaced in between.
    struct stat status;
    if (::fstat(descriptor.Get(), &status) != 0) {
        return FailFromErrno();
    }
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    return descriptor.Release();
}

// The object's file, made owner-only with its first bytes (a file of size
// bytes of zeros, then initial over its start) when it does not exist, so
// that no process ever opens a half-made object. existed tells which.
int CreateOrOpenFile(const std::string& path, size_t size, const std::string& initial, bool& existed)
{
    // A pass that finds no file tries to make one, and a pass that loses that race goes round to
    // open the winner's file. More passes are needed only when that file vanishes again before it
    // is opened.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = OpenOwnFile(path);
        if (fd >= 0) {
            existed = true;
            return fd;
        }
        // Only a missing file or folder leads on to creation. A file that exists but was refused
        // keeps its error and is not replaced.
        if (GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND) {
            return -1;
        }
        std::string folder = path.substr(0, path.rfind('/'));
        PlatformMakeDirectories(folder);
        // The temporary file lies in the target's folder because a hard link cannot cross file
        // systems.
        std::string temporary = folder + "/.~velmo-object-XXXXXX";
        iWin32Descriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
        if (!descriptor.IsOpen()) {
            return FailFromErrno();
        }
        bool made =
            ::fchmod(descriptor.Get(), 0600) == 0 && ::ftruncate(descriptor.Get(), static_cast<off_t>(size)) == 0 &&
            ::pwrite(descriptor.Get(), initial.data(), initial.size(), 0) == static_cast<ssize_t>(initial.size());
        // errno is saved before unlink can overwrite it. Once the file is prepared, the error that
        // counts is the one from link.
        int error = errno;
        // The link publishes the finished file in one step and fails with EEXIST when the name is
        // taken. A rename would replace the other process's file and split the users of one name
        // over two files.
        bool linked = made && ::link(temporary.c_str(), path.c_str()) == 0;
        error = made ? errno : error;
        ::unlink(temporary.c_str());
        if (linked) {
            existed = false;
            return descriptor.Release();
        }
        if (!made || error != EEXIST) {
            errno = error;
            return FailFromErrno();
        }
        // Another process made it meanwhile: open that one.
    }
    SetLastError(ERROR_ACCESS_DENIED);
    return -1;
}

// One state per file and process, shared by every handle of the name.
template <typename State>
class StateTable {
public:
    // The caller holds the table's mutex. An entry whose last handle has gone may still sit in the
    // map, but lock() gives null for it, so it counts as absent.
    std::shared_ptr<State> Find(const std::string& path)
    {
        auto it = m_states.find(path);
        return it == m_states.end() ? nullptr : it->second.lock();
    }
    // Expired entries are swept on each insertion, so the map does not keep growing with names
    // that are no longer in use.
    void Enter(const std::string& path, const std::shared_ptr<State>& state)
    {
        for (auto it = m_states.begin(); it != m_states.end();) {
            it = it->second.expired() ? m_states.erase(it) : std::next(it);
        }
        m_states[path] = state;
    }
    // Public because the lock must span lookup, file opening and entry as one step; otherwise two
    // threads could build separate states for the same path.
    std::mutex mutex;

private:
    // Weak, so that the table itself does not keep a file open or an event mapped after the last
    // handle is closed.
    std::map<std::string, std::weak_ptr<State>> m_states;
};

// ---- Mutexes ----

struct MutexState {
    // A flock belongs to the open file description, so threads sharing this descriptor do not
    // exclude each other. The fields below do that within the process.
    iWin32Descriptor file;
    std::mutex mutex;
    std::condition_variable released;
    // 0 means that no thread of this process owns the mutex; another process may still hold the
    // file lock.
    DWORD owner = 0;
    LONG count = 0;
    bool taking = false;  // a thread of this process waits for the file lock
};

StateTable<MutexState>& Mutexes()
{
    // Allocated and not deleted, so that code running during static destruction can still use the
    // table.
    static auto* table = new StateTable<MutexState>();
    return *table;
}

// Ownership is won in two stages: first against threads of this process through the shared state,
// then against other processes through the file lock. The state's mutex is dropped during the
// second stage, so that other threads can still reach their own time limits.
class GlobalMutex : public PlatformKernelObject {
public:
    explicit GlobalMutex(std::shared_ptr<MutexState> state) : m_state(std::move(state)) {}

    DWORD Wait(DWORD milliseconds) override
    {
        MutexState& s = *m_state;
        DWORD self = GetCurrentThreadId();
        Clock::time_point deadline = Deadline(milliseconds);
        std::unique_lock<std::mutex> lock(s.mutex);
        // The owner does not wait for itself, it only counts: three nested waits need three
        // releases before the file is unlocked.
        if (s.owner == self) {
            ++s.count;
            return WAIT_OBJECT_0;
        }
        while (s.owner != 0 || s.taking) {
            if (s.owner != 0 && !iWin32ThreadAlive(s.owner)) {
                // The process still holds the file lock for the thread that ended.
                s.owner = self;
                // The count restarts at 1, whatever depth the ended thread had reached. The mark
                // byte stays '1', since the file lock has not left this process.
                s.count = 1;
                return WAIT_ABANDONED;
            }
            if (Clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
            // A thread that ends notifies no one, so the sleep is cut into slices of at most 100
            // ms and the owner is looked at after each. A limit of 250 ms gives slices of about
            // 100, 100 and 50.
            s.released.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
        // Claims the file stage before the mutex is dropped. Without it a second thread would call
        // flock on the same descriptor, succeed at once and become an owner too.
        s.taking = true;
        lock.unlock();
        DWORD result = TakeFileLock(s.file.Get(), milliseconds, deadline);
        lock.lock();
        s.taking = false;
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
            // After a failure the next thread may try the file. After a success no notice is
            // needed, because the others must now wait for the owner.
            s.released.notify_all();
            return result;
        }
        s.owner = self;
        s.count = 1;
        return result;
    }

    BOOL Release()
    {
        MutexState& s = *m_state;
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.owner != GetCurrentThreadId()) {
            SetLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        if (--s.count == 0) {
            // The mark is cleared while the file lock is still held. If the lock went first,
            // another process could read '1' and report an abandoned mutex, or have its own fresh
            // '1' overwritten.
            ssize_t marked = ::pwrite(s.file.Get(), "0", 1, 0);
            (void)marked;
            ::flock(s.file.Get(), LOCK_UN);
            s.owner = 0;
            s.released.notify_all();
        }
        return TRUE;
    }

private:
    // A finite wait tries the lock every few milliseconds: flock has no
    // time limit of its own.
    static DWORD TakeFileLock(int fd, DWORD milliseconds, Clock::time_point deadline)
    {
        for (;;) {
            // An infinite wait blocks in the kernel. With LOCK_NB a held lock comes back as
            // EWOULDBLOCK, which leads to the deadline check and a short sleep.
            int flags = milliseconds == INFINITE ? LOCK_EX : LOCK_EX | LOCK_NB;
            if (::flock(fd, flags) == 0) {
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno != EWOULDBLOCK) {
                SetLastErrorFromErrno();
                return WAIT_FAILED;
            }
            if (Clock::now() >= deadline) {
                return WAIT_TIMEOUT;
            }
            std::this_thread::sleep_for(
                std::min<Clock::duration>(std::chrono::milliseconds(5), deadline - Clock::now()));
        }
        char mark = '0';
        // The kernel drops the lock of a process that dies, but the byte stays. Taking writes '1'
        // and releasing writes '0', so a '1' found right after gaining the lock means that the
        // last holder did not release. If no byte can be read, the mutex is not reported as
        // abandoned.
        bool abandoned = ::pread(fd, &mark, 1, 0) == 1 && mark == '1';
        ssize_t marked = ::pwrite(fd, "1", 1, 0);
        (void)marked;
        return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
    }

    std::shared_ptr<MutexState> m_state;
};

// ---- Events ----

enum EventWord { kSignalled, kSequence, kPulses, kAutoReset, kEventWords };

// The words lie in a shared mapping of the event's file, so a change by one process is seen by the
// others. The mapping lasts until the last handle or running wait drops the state.
struct EventState {
    ~EventState()
    {
        if (words != nullptr) {
            ::munmap(words, kEventWords * sizeof(uint32_t));
        }
    }
    uint32_t* words = nullptr;
};

StateTable<EventState>& Events()
{
    static auto* table = new StateTable<EventState>();
    return *table;
}

uint32_t Load(const uint32_t& word) { return __atomic_load_n(&word, __ATOMIC_SEQ_CST); }

void Wake(uint32_t* words)
{
    // The sequence moves before the wake call, so a waiter that has read the old value but is not
    // yet asleep is turned back by the kernel's comparison. The futex is not marked private,
    // because waiters may be in other processes.
    __atomic_add_fetch(&words[kSequence], 1, __ATOMIC_SEQ_CST);
    ::syscall(SYS_futex, &words[kSequence], FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

class GlobalEvent : public PlatformKernelObject {
public:
    explicit GlobalEvent(std::shared_ptr<EventState> state) : m_state(std::move(state)) {}

    DWORD Wait(DWORD milliseconds) override
    {
        uint32_t* words = m_state->words;
        Clock::time_point deadline = Deadline(milliseconds);
        // Read once on entry, so that only a pulse that comes after this point ends the wait.
        uint32_t pulses = Load(words[kPulses]);
        for (;;) {
            // The sequence is read before the state. If the event is set after the state was read,
            // the sequence has moved and FUTEX_WAIT returns at once; in the opposite order the
            // thread could sleep through the signal.
            uint32_t sequence = Load(words[kSequence]);
            if (Load(words[kSignalled]) != 0) {
                uint32_t expected = 1;
                // A manual reset event stays set for everyone. With auto reset the exchange from 1
                // to 0 has one winner: of three woken threads one returns, and the other two go
                // round and sleep again.
                if (Load(words[kAutoReset]) == 0 || __atomic_compare_exchange_n(&words[kSignalled], &expected, 0, false,
                                                                                __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
                    return WAIT_OBJECT_0;
                }
                continue;
            }
            if (Load(words[kPulses]) != pulses) {
                return WAIT_OBJECT_0;
            }
            struct timespec limit;
            struct timespec* timeout = nullptr;
            if (milliseconds != INFINITE) {
                // FUTEX_WAIT takes a relative time, so the rest is worked out anew each round. The
                // state was checked first, so a wait of 0 ms still succeeds on a signalled event.
                Clock::duration left = deadline - Clock::now();
                if (left <= Clock::duration::zero()) {
                    return WAIT_TIMEOUT;
                }
                auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
                // For example, 1500 ms left is 1500000000 ns, which splits into 1 s and 500000000
                // ns.
                limit.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
                limit.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
                timeout = &limit;
            }
            ::syscall(SYS_futex, &words[kSequence], FUTEX_WAIT, sequence, timeout, nullptr, 0);
        }
    }

    void Change(iWin32EventChange change)
    {
        uint32_t* words = m_state->words;
        switch (change) {
        case iWin32EventChange::Set:
            // The state is stored before the wake; a thread woken earlier would find 0 and go back
            // to sleep.
            __atomic_store_n(&words[kSignalled], 1, __ATOMIC_SEQ_CST);
            Wake(words);
            break;
        case iWin32EventChange::Reset:
            __atomic_store_n(&words[kSignalled], 0, __ATOMIC_SEQ_CST);
            break;
        case iWin32EventChange::Pulse:
            // A pulse leaves the state at 0 and moves the counter instead. Waiters compare it with
            // the value from their entry, so a wait that starts later does not see this pulse.
            __atomic_store_n(&words[kSignalled], 0, __ATOMIC_SEQ_CST);
            __atomic_add_fetch(&words[kPulses], 1, __ATOMIC_SEQ_CST);
            Wake(words);
            break;
        }
    }

private:
    std::shared_ptr<EventState> m_state;
};

// ---- Mappings ----

class GlobalMapping : public PlatformKernelObject {
public:
    GlobalMapping(iWin32Descriptor file, size_t size) : m_file(std::move(file)), m_size(size) {}
    int File() const { return m_file.Get(); }
    size_t Size() const { return m_size; }

private:
    iWin32Descriptor m_file;
    size_t m_size;
};

// Length of each view by start address, since UnmapViewOfFile is given only the address while
// munmap also needs the length.
struct Views {
    std::mutex mutex;
    std::map<const void*, size_t> sizes;
};

Views& MappedViews()
{
    static auto* views = new Views();
    return *views;
}

HANDLE OpenMapping(const std::string& path, bool create, size_t size)
{
    bool existed = true;
    iWin32Descriptor file(create ? CreateOrOpenFile(path, size, std::string(), existed) : OpenOwnFile(path));
    if (!file.IsOpen()) {
        return nullptr;
    }
    // The size comes from the file, because an existing object keeps its own: asking for 8192
    // bytes of a mapping made with 4096 gives a handle of size 4096.
    struct stat status;
    if (::fstat(file.Get(), &status) != 0) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    HANDLE handle =
        PlatformInsertHandle(std::make_shared<GlobalMapping>(std::move(file), static_cast<size_t>(status.st_size)));
    // Set last, because the first look for a new object's file leaves ERROR_FILE_NOT_FOUND behind
    // even when creation then succeeds.
    SetLastError(create && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

bool iWin32ThreadAlive(DWORD threadId)
{
    // Signal 0 delivers nothing and only tests whether the thread exists in this process. Any
    // error but ESRCH counts as alive, so that a mutex is not taken from its owner on doubt.
    return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(threadId), 0) == 0 || errno != ESRCH;
}

// Turns a name into a single path component by escaping the bytes outside the plain set: "a/b"
// becomes "a%2Fb". The percent sign is escaped too, as "%25", so two different byte sequences
// cannot give the same file name.
std::string iWin32ObjectFileName(const std::wstring& name)
{
    std::string file;
    // The bytes are taken as unsigned, so that a UTF-8 byte such as 0xC3 prints as "%C3" and fits
    // the four character buffer.
    for (unsigned char c : PlatformWideToUtf8(name)) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.';
        if (plain) {
            file += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof(escaped), "%%%02X", c);
            file += escaped;
        }
    }
    return file;
}

// On failure path is left untouched and the last error is set, so callers can return straight
// away. A null name is treated as empty and thus refused for lacking the prefix.
bool iWin32GlobalObjectPath(LPCWSTR name, std::string& path)
{
    std::wstring text = name == nullptr ? std::wstring() : std::wstring(name);
    if (text.compare(0, kGlobalPrefixLength, kGlobalPrefix) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (text.size() == kGlobalPrefixLength) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    path = PlatformProductPath("run/" + iWin32ObjectFileName(text.substr(kGlobalPrefixLength)), false);
    return true;
}

HANDLE iWin32OpenGlobalMutex(const std::string& path, bool create, bool initialOwner)
{
    StateTable<MutexState>& table = Mutexes();
    std::shared_ptr<MutexState> state;
    bool existed = true;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        state = table.Find(path);
        if (!state) {
            int fd = create ? CreateOrOpenFile(path, 1, "0", existed) : OpenOwnFile(path);
            if (fd < 0) {
                return nullptr;
            }
            state = std::make_shared<MutexState>();
            state->file.Reset(fd);
            table.Enter(path, state);
        }
    }
    // Each call makes a new object over the shared state, so a thread that took the mutex through
    // one handle can release it through another.
    auto mutex = std::make_shared<GlobalMutex>(state);
    // As on Windows, a mutex that existed is not taken.
    if (create && initialOwner && !existed) {
        mutex->Wait(INFINITE);
    }
    HANDLE handle = PlatformInsertHandle(mutex);
    SetLastError(create && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// Gives -1 when the handle is not a global mutex, which lets ReleaseMutex tell that case from a
// release that failed with 0.
int iWin32ReleaseGlobalMutex(HANDLE handle)
{
    auto mutex = std::dynamic_pointer_cast<GlobalMutex>(PlatformReferenceHandle(handle));
    return mutex ? mutex->Release() : -1;
}

HANDLE iWin32OpenGlobalEvent(const std::string& path, bool create, bool manualReset, bool initialState)
{
    StateTable<EventState>& table = Events();
    std::shared_ptr<EventState> state;
    bool existed = true;
    {
        std::lock_guard<std::mutex> lock(table.mutex);
        state = table.Find(path);
        if (!state) {
            // The order follows EventWord. A manual reset event that starts signalled is written
            // as 1, 0, 0, 0. These values count only for a new file; an existing event keeps its
            // own state and kind.
            uint32_t initial[kEventWords] = {initialState ? 1u : 0u, 0, 0, manualReset ? 0u : 1u};
            std::string bytes(reinterpret_cast<const char*>(initial), sizeof(initial));
            iWin32Descriptor file(create ? CreateOrOpenFile(path, sizeof(initial), bytes, existed) : OpenOwnFile(path));
            if (!file.IsOpen()) {
                return nullptr;
            }
            struct stat status;
            // A file shorter than the four words is refused, because touching a mapped page beyond
            // the end of its file raises SIGBUS.
            if (::fstat(file.Get(), &status) != 0 || status.st_size < static_cast<off_t>(sizeof(initial))) {
                SetLastError(ERROR_INVALID_HANDLE);
                return nullptr;
            }
            void* words = ::mmap(nullptr, sizeof(initial), PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
            if (words == MAP_FAILED) {
                SetLastErrorFromErrno();
                return nullptr;
            }
            state = std::make_shared<EventState>();
            state->words = static_cast<uint32_t*>(words);
            table.Enter(path, state);
        }
    }
    HANDLE handle = PlatformInsertHandle(std::make_shared<GlobalEvent>(state));
    SetLastError(create && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

int iWin32ChangeGlobalEvent(HANDLE handle, iWin32EventChange change)
{
    auto event = std::dynamic_pointer_cast<GlobalEvent>(PlatformReferenceHandle(handle));
    if (!event) {
        return -1;
    }
    event->Change(change);
    return TRUE;
}

HANDLE CreateFileMappingW(HANDLE file, SECURITY_ATTRIBUTES*, DWORD, DWORD maximumSizeHigh, DWORD maximumSizeLow,
                          LPCWSTR name)
{
    std::string path;
    if (file != INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (!iWin32GlobalObjectPath(name, path)) {
        return nullptr;
    }
    // The two halves form one 64-bit size: high 1 and low 4096 give 4294971392 bytes.
    uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return OpenMapping(path, true, static_cast<size_t>(size));
}

HANDLE OpenFileMappingW(DWORD, BOOL, LPCWSTR name)
{
    std::string path;
    if (!iWin32GlobalObjectPath(name, path)) {
        return nullptr;
    }
    return OpenMapping(path, false, 0);
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    std::shared_ptr<GlobalMapping> mapping = PlatformReferenceHandleAs<GlobalMapping>(handle);
    if (!mapping) {
        return nullptr;
    }
    if (offsetHigh != 0 || offsetLow != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes > mapping->Size()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A length of 0 asks for the whole mapping. It can still be 0 if the file is empty, which is
    // refused below because mmap does not accept an empty length.
    size_t size = bytes == 0 ? mapping->Size() : bytes;
    if (size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int protection = (access & FILE_MAP_WRITE) != 0 ? PROT_READ | PROT_WRITE : PROT_READ;
    void* view = ::mmap(nullptr, size, protection, MAP_SHARED, mapping->File(), 0);
    if (view == MAP_FAILED) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    Views& views = MappedViews();
    std::lock_guard<std::mutex> lock(views.mutex);
    // The view does not depend on the mapping's handle: mmap keeps the file's pages after the
    // descriptor is closed, until UnmapViewOfFile.
    views.sizes[view] = size;
    return view;
}

BOOL UnmapViewOfFile(LPCVOID view)
{
    Views& views = MappedViews();
    // The lock covers both munmap and erase. Otherwise the kernel could give the freed address to
    // a new view in between, and the erase would drop that view's entry.
    std::lock_guard<std::mutex> lock(views.mutex);
    auto it = views.sizes.find(view);
    if (it == views.sizes.end()) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    ::munmap(const_cast<void*>(view), it->second);
    views.sizes.erase(it);
    return TRUE;
}

// Knows a view only by its exact start address; an address inside a view gives 0, like an unknown
// one.
SIZE_T PlatformMappedViewSize(LPCVOID view)
{
    Views& views = MappedViews();
    std::lock_guard<std::mutex> lock(views.mutex);
    auto it = views.sizes.find(view);
    return it == views.sizes.end() ? 0 : it->second;
}

BOOL PlatformRemoveGlobalObject(LPCWSTR name)
{
    std::string path;
    if (!iWin32GlobalObjectPath(name, path)) {
        return FALSE;
    }
    // Only the name goes away. Descriptors and mappings that are already open keep the old file
    // alive.
    if (::unlink(path.c_str()) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    return TRUE;
}
