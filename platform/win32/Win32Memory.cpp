// Virtual memory over mmap and mlock; see Win32Memory.h.
#include "win32/Win32Memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

// Maps each base address to its length, which munmap needs and VirtualFree's caller does not pass.
// The mutex guards both the map and the count.
struct Allocations {
    std::mutex mutex;
    std::map<void*, size_t> sizes;
    size_t locked = 0;  // bytes VirtualLock holds
};

// Never destroyed: memory may be released from static destructors.
Allocations& Memory()
{
    static Allocations* memory = new Allocations();
    return *memory;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// getrlimit and setrlimit act on the calling process, so the working set calls accept no other.
bool OwnProcess(HANDLE process) { return PlatformProcessIdOfHandle(process) == GetCurrentProcessId(); }

}  // namespace

// The kernel picks the address and the pages start zeroed. Either flag alone gives memory that is
// usable at once.
LPVOID VirtualAlloc(LPVOID, SIZE_T size, DWORD allocationType, DWORD protection)
{
    if (size == 0 || (allocationType & (MEM_COMMIT | MEM_RESERVE)) == 0) {
        Fail(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    int access = protection == PAGE_NOACCESS   ? PROT_NONE
                 : protection == PAGE_READONLY ? PROT_READ
                                               : PROT_READ | PROT_WRITE;
    void* memory = ::mmap(nullptr, size, access, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Allocations& all = Memory();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.sizes[memory] = size;
    SetLastError(ERROR_SUCCESS);
    return memory;
}

// Releases a whole allocation: the address must be the exact base VirtualAlloc returned, as one
// inside the region is not in the map.
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType)
{
    if (freeType != MEM_RELEASE || size != 0) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Allocations& all = Memory();
    // Held across both munmap and erase. Once unmapped, the address may be handed to another
    // thread's VirtualAlloc, whose new entry the erase would otherwise remove.
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.sizes.find(address);
    if (it == all.sizes.end()) {
        return Fail(ERROR_INVALID_ADDRESS);
    }
    ::munmap(address, it->second);
    all.sizes.erase(it);
    return TRUE;
}

BOOL VirtualLock(LPVOID address, SIZE_T size)
{
    Allocations& all = Memory();
    std::lock_guard<std::mutex> lock(all.mutex);
    struct rlimit limit;
    // Checked here as well because mlock ignores the limit for a privileged process. With a limit
    // of 65536 and 61440 bytes locked, a request for 8192 makes 69632 and is refused.
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        all.locked + size > limit.rlim_cur) {
        return Fail(ERROR_WORKING_SET_QUOTA);
    }
    if (::mlock(address, size) != 0) {
        return Fail(errno == ENOMEM || errno == EAGAIN || errno == EPERM ? ERROR_WORKING_SET_QUOTA
                                                                         : Win32ErrorFromErrno(errno));
    }
    all.locked += size;
    return TRUE;
}

BOOL VirtualUnlock(LPVOID address, SIZE_T size)
{
    Allocations& all = Memory();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (::munlock(address, size) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    // Clamped so that unlocking more than was counted leaves zero; the unsigned count would
    // otherwise wrap to a huge value and refuse later locks.
    all.locked -= std::min(all.locked, static_cast<size_t>(size));
    return TRUE;
}

// The soft limit on locked memory stands in for both sizes, with SIZE_MAX for no limit.
BOOL GetProcessWorkingSetSize(HANDLE process, SIZE_T* minimum, SIZE_T* maximum)
{
    if (!OwnProcess(process) || minimum == nullptr || maximum == nullptr) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    *minimum = *maximum = limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<SIZE_T>(limit.rlim_cur);
    return TRUE;
}

BOOL SetProcessWorkingSetSize(HANDLE process, SIZE_T minimum, SIZE_T maximum)
{
    if (!OwnProcess(process)) {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (minimum == static_cast<SIZE_T>(-1) && maximum == static_cast<SIZE_T>(-1)) {
        // Trim: give free heap pages back to the system.
        malloc_trim(0);
        return TRUE;
    }
    if (minimum > maximum) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    struct rlimit limit;
    if (::getrlimit(RLIMIT_MEMLOCK, &limit) != 0) {
        return Fail(Win32ErrorFromErrno(errno));
    }
    // An unprivileged process cannot go above the hard limit, so this is told apart from other
    // setrlimit failures.
    if (limit.rlim_max != RLIM_INFINITY && maximum > limit.rlim_max) {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    // Only the soft limit moves; the hard one is written back as read. VirtualLock reads the limit
    // at each call, so the new value counts from the next one.
    limit.rlim_cur = maximum;
    return ::setrlimit(RLIMIT_MEMLOCK, &limit) == 0 ? TRUE : Fail(Win32ErrorFromErrno(errno));
}
