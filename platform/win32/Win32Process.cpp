/*
 * Answers Windows questions about the running process and its machine (ids, executable path,
 * standard handles, time, host and user names) from Linux calls. The ids and the host name are
 * cached: fork handlers clear the ids in a child, and the host name expires by age. Standard
 * handles are addresses of marker objects, which PlatformStdHandleDescriptor turns back into
 * descriptors. The computer name is derived from the host name, so a failed host lookup surfaces
 * as an empty string through both layers.
 */
#include "win32/Win32Process.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

// One marker object per standard stream stands for its handle.
char g_stdMarkers[3];

std::string ExecutablePath()
{
    char buffer[4096];
    // readlink adds no NUL, so the string is built from the returned length. A failure gives an
    // empty path, which CopyPath reports as ERROR_FILE_NOT_FOUND.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0) {
        return std::string();
    }
    return std::string(buffer, static_cast<size_t>(n));
}

// Copies as much of the path as fits and always ends it with a NUL once there is room for one. A
// 10-character path in a buffer of 5 gives 4 characters and the NUL, returns 5 and sets
// ERROR_INSUFFICIENT_BUFFER; in a buffer of 11 it fits and returns 10. A result equal to size
// therefore means the path was cut.
template <typename Char>
DWORD CopyPath(const std::basic_string<Char>& path, Char* out, DWORD size)
{
    if (out == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    if (path.size() + 1 > size) {
        std::memcpy(out, path.data(), (size - 1) * sizeof(Char));
        out[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(out, path.data(), path.size() * sizeof(Char));
    out[path.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

// struct tm counts years from 1900 and months from 0, while SYSTEMTIME wants the calendar numbers:
// tm_year 124 and tm_mon 0 become 2024 and 1.
void FillSystemTime(const struct tm& tm, long nanoseconds, SYSTEMTIME* out)
{
    out->wYear = static_cast<WORD>(tm.tm_year + 1900);
    out->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    out->wDay = static_cast<WORD>(tm.tm_mday);
    out->wHour = static_cast<WORD>(tm.tm_hour);
    out->wMinute = static_cast<WORD>(tm.tm_min);
    out->wSecond = static_cast<WORD>(tm.tm_sec);
    out->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

}  // namespace

namespace {

// The process id, asked for once (per-file work names files with it); a
// child made by fork asks again.
std::atomic<DWORD> g_processId{0};

void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }

}  // namespace

DWORD GetCurrentProcessId()
{
    DWORD id = g_processId.load(std::memory_order_relaxed);
    // Zero means not asked yet. Threads that race here all store the same id, so relaxed order is
    // enough.
    if (id == 0) {
        // The static initializer runs once, so the fork handler is registered a single time
        // however often the id is asked for again.
        static const int registered = ::pthread_atfork(nullptr, nullptr, ForgetProcessId);
        (void)registered;
        id = static_cast<DWORD>(::getpid());
        g_processId.store(id, std::memory_order_relaxed);
    }
    return id;
}

namespace {

// The kernel id of the calling thread, asked for once per thread (locks ask
// for it at every entry); a child made by fork asks again.
thread_local DWORD t_threadId = 0;

// Clearing one thread's copy is enough: the child starts with only the forking thread, and the
// handler runs in it.
void ForgetThreadId() { t_threadId = 0; }

}  // namespace

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0) {
        static const int registered = ::pthread_atfork(nullptr, nullptr, ForgetThreadId);
        (void)registered;
        t_threadId = static_cast<DWORD>(::syscall(SYS_gettid));
    }
    return t_threadId;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    // Only the null module, the executable itself, has a path here.
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(PlatformUtf8ToWide(ExecutablePath()), fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyPath(ExecutablePath(), fileName, size);
}

HANDLE GetStdHandle(DWORD which)
{
    int fd = -1;
    if (which == STD_INPUT_HANDLE) {
        fd = STDIN_FILENO;
    } else if (which == STD_OUTPUT_HANDLE) {
        fd = STDOUT_FILENO;
    } else if (which == STD_ERROR_HANDLE) {
        fd = STDERR_FILENO;
    } else {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    // F_GETFD changes nothing and fails for a closed descriptor, so a stream that was closed gives
    // no handle.
    if (::fcntl(fd, F_GETFD) == -1) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return &g_stdMarkers[fd];
}

// Compares addresses only and never reads through the handle, so any value may be passed; -1 means
// it is not a standard handle.
int PlatformStdHandleDescriptor(HANDLE handle)
{
    for (int fd = 0; fd < 3; ++fd) {
        if (handle == &g_stdMarkers[fd]) {
            return fd;
        }
    }
    return -1;
}

void GetSystemTime(SYSTEMTIME* out)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    ::gmtime_r(&now.tv_sec, &tm);
    FillSystemTime(tm, now.tv_nsec, out);
}

void GetLocalTime(SYSTEMTIME* out)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    ::localtime_r(&now.tv_sec, &tm);
    FillSystemTime(tm, now.tv_nsec, out);
}

// One write may take only part of the data: if 4 of 10 bytes go out, the next round offers the
// remaining 6. After a failure, some of the data may already have been written.
bool PlatformWriteAll(int descriptor, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(descriptor, data, size);
        // A signal arrived before anything was written, so the same bytes are tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero also counts as failure; otherwise the loop could spin without progress.
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// The host name, looked up again at most once a second: it changes only
// when the machine is renamed, and every share path asks for it.
struct HostNameCache {
    std::mutex mutex;
    std::string name;
    std::chrono::steady_clock::time_point read;
};

HostNameCache& HostNames()
{
    // The cache is never deleted, so it stays usable by code that runs while static objects are
    // destroyed at exit.
    static HostNameCache* cache = new HostNameCache();
    return *cache;
}

}  // namespace

std::string PlatformHostName()
{
    HostNameCache& cache = HostNames();
    auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(cache.mutex);
    // An empty name means no lookup has succeeded yet. The steady clock keeps the age right when
    // the wall clock is set.
    if (!cache.name.empty() && now - cache.read < std::chrono::seconds(1)) {
        return cache.name;
    }
    char host[256] = {};
    // The last byte is held back and stays zero, so the name ends with a NUL even if gethostname
    // cuts it.
    if (::gethostname(host, sizeof(host) - 1) != 0) {
        SetLastErrorFromErrno();
        return std::string();
    }
    cache.name = host;
    cache.read = now;
    return cache.name;
}

std::wstring PlatformComputerName()
{
    std::string name = PlatformHostName();
    if (name.empty()) {
        return std::wstring();
    }
    // Keeps the part before the first dot, so node7.lab becomes NODE7. Without a dot, find returns
    // npos and substr keeps the whole name.
    std::wstring wide = PlatformUtf8ToWide(name.substr(0, name.find('.')));
    for (wchar_t& c : wide) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return wide;
}

BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size)
{
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::wstring wide = PlatformComputerName();
    if (wide.empty()) {
        return FALSE;
    }
    wide = wide.substr(0, MAX_COMPUTERNAME_LENGTH);
    // The size written back includes the NUL when the buffer is too small, but not on success.
    // GetUserNameW counts the NUL in both cases.
    if (buffer == nullptr || wide.size() + 1 > *size) {
        *size = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_BUFFER_OVERFLOW);
        return FALSE;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    *size = static_cast<DWORD>(wide.size());
    return TRUE;
}

BOOL GetUserNameW(LPWSTR buffer, LPDWORD size)
{
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uid_t uid = getuid();
    // The number serves as the name when the user has no passwd entry.
    std::string name = std::to_string(uid);
    // The strings in entry live in this buffer, so it must last until the name has been copied.
    std::vector<char> scratch(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, scratch.data(), scratch.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        name = found->pw_name;
    }
    const std::wstring wide = PlatformUtf8ToWide(name);
    if (buffer == nullptr || wide.size() + 1 > *size) {
        *size = static_cast<DWORD>(wide.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::wmemcpy(buffer, wide.c_str(), wide.size() + 1);
    *size = static_cast<DWORD>(wide.size() + 1);
    return TRUE;
}
