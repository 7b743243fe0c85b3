#include "COMN/COMN_new.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "COMN/COMN_LazyCriticalSection.h"
#include "win32/Win32Debug.h"

namespace {

COMN_LazyCriticalSection& EmergencyLock()
{
    static COMN_LazyCriticalSection* lock = new COMN_LazyCriticalSection();
    return *lock;
}

void*& EmergencyReserve()
{
    static void* reserve = nullptr;
    return reserve;
}

// Taken during static initialisation so that the handlers of the first
// allocation failure find memory to log with.
struct ReserveTaker {
    ReserveTaker() { EmergencyReserve() = ::operator new(4096, "COMN_new", 573); }
} g_reserveTaker;

void ReleaseReserve()
{
    EmergencyLock().Enter();
    void*& reserve = EmergencyReserve();
    if (reserve != nullptr) {
        ::operator delete(reserve);  // it came from the tracked operator new
        reserve = nullptr;
    }
    EmergencyLock().Leave();
}

uint32_t ReportedSize(size_t size) { return static_cast<uint32_t>(size); }

}  // namespace

namespace {

// Array blocks come from the array form, so that delete[] matches them.
void* TrackedAllocate(size_t size, const char* sourceFile, int line, bool array)
{
    void* block = array ? ::operator new[](size, std::nothrow) : ::operator new(size, std::nothrow);
    if (block != nullptr) {
        return block;
    }
    ReleaseReserve();
    throw COMN_BadAllocException(ReportedSize(size), sourceFile, line);
}

}  // namespace

void* operator new(size_t size, const char* sourceFile, int line)
{
    return TrackedAllocate(size, sourceFile, line, false);
}

void* operator new[](size_t size, const char* sourceFile, int line)
{
    return TrackedAllocate(size, sourceFile, line, true);
}

void operator delete(void* block, const char*, int) noexcept { ::operator delete(block); }

void operator delete[](void* block, const char*, int) noexcept { ::operator delete[](block); }

bool COMN_HasEmergencyReserve() { return EmergencyReserve() != nullptr; }

void COMN_ReportZeroAllocation(size_t size, const char* sourceFile, int line)
{
    char buffer[2048];
    std::snprintf(buffer, sizeof(buffer), "%s(%d): unexpected allocation request of %d byte(s)\n",
                  sourceFile ? sourceFile : "", line, static_cast<int>(size));
    OutputDebugStringA(buffer);
}

void* COMN_Malloc(size_t size, const char* sourceFile, int line)
{
    if (size == 0) {
        COMN_ReportZeroAllocation(0, sourceFile, line);
    }
    void* block = std::malloc(size);
    if (block == nullptr && size != 0) {
        throw COMN_BadAllocException(ReportedSize(size), sourceFile, line);
    }
    return block;
}

void* COMN_Calloc(size_t count, size_t size, const char* sourceFile, int line)
{
    if (count == 0 || size == 0) {
        COMN_ReportZeroAllocation(count * size, sourceFile, line);
    }
    void* block = std::calloc(count, size);
    if (block == nullptr && count != 0 && size != 0) {
        throw COMN_BadAllocException(ReportedSize(count * size), sourceFile, line);
    }
    return block;
}

void* COMN_Realloc(void* block, size_t size, const char* sourceFile, int line)
{
    if (size == 0) {
        COMN_ReportZeroAllocation(0, sourceFile, line);
        return block;
    }
    void* grown = std::realloc(block, size);
    if (grown == nullptr) {
        throw COMN_BadAllocException(ReportedSize(size), sourceFile, line);
    }
    return grown;
}
