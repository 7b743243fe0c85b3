#include "ARCH/ARCH_ErrorInjector.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "CNFG/CNFG_RegNamedValue.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Memory.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"ARCH_ErrorInjector";
constexpr size_t kHeaderBytes = sizeof(ARCH_ErrorInjectHeader);
constexpr size_t kEntryBytes = sizeof(ARCH_ErrorInjector);
static_assert(kHeaderBytes == 16, "table header layout");

// Medium threads draw at the same time: one generator per thread, seeded
// from the steady clock (and the thread, so that threads started in the
// same tick differ). An entry's counters are drawn by the one medium thread
// that owns its device, so this is the entry's generator too.
std::minstd_rand& Generator()
{
    thread_local std::minstd_rand generator;
    thread_local bool seeded = false;
    if (!seeded) {
        auto ticks = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        generator.seed(static_cast<std::minstd_rand::result_type>(
            (ticks ^ std::hash<std::thread::id>()(std::this_thread::get_id())) % 2147483646 + 1));
        seeded = true;
    }
    return generator;
}

int32_t Draw15Bits() { return static_cast<int32_t>(Generator()() % 32768); }

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage message(category, nullptr, kFile, line);
    message.stream() << text;
    message.log();
}

// The hook is inert in production: only a configuration that says so lets
// a test tool's table reach the devices. Read once, at the first attach.
bool InjectionEnabled()
{
    static const bool enabled = [] {
        CNFG_RegNamedValue<bool> value(L"Archiver", L"EnableErrorInjection", false,
                                       L"1: a test tool's error-injection table (velmo-inject) may delay the medium "
                                       L"threads and make device and file I/O fail. 0: never (production).",
                                       false);
        return value.Value();
    }();
    return enabled;
}

// This process's handles of a delay point's objects (the entry's handle
// fields stay 0: handles mean nothing to another process).
struct PointHandles {
    HANDLE mutex = nullptr;
    HANDLE event = nullptr;
};

// The process's view of the shared table. The section guards opening and
// closing the table's handles; the table's own mutex guards the entries
// between processes.
struct SharedTable {
    std::mutex section;
    HANDLE mutex = nullptr;
    HANDLE mapping = nullptr;
    uint8_t* view = nullptr;
    size_t size = 0;

    std::mutex handlesLock;
    std::map<const ARCH_DelayPoint*, PointHandles> points;
    std::map<const ARCH_ErrorInjector*, int> attachments;  // of this process
};

SharedTable& Shared()
{
    static auto* table = new SharedTable();
    return *table;
}

bool InSharedTable(const void* address)
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.section);
    auto* byte = static_cast<const uint8_t*>(address);
    return table.view != nullptr && byte >= table.view && byte < table.view + table.size;
}

// The entries the table's size holds, whatever its header says.
int32_t EntriesThatFit(const SharedTable& table)
{
    if (table.view == nullptr || table.size < kHeaderBytes) {
        return 0;
    }
    auto* header = reinterpret_cast<const ARCH_ErrorInjectHeader*>(table.view);
    int64_t fit = static_cast<int64_t>((table.size - kHeaderBytes) / kEntryBytes);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int32_t>(header->m_count, 0), fit));
}

bool TableIsSound(const SharedTable& table)
{
    if (table.size < kHeaderBytes) {
        return false;
    }
    auto* header = reinterpret_cast<const ARCH_ErrorInjectHeader*>(table.view);
    return std::memcmp(header->m_tag, ARCH_ErrorInjectTag, sizeof(header->m_tag)) == 0 && header->m_count >= 0 &&
           header->m_count == EntriesThatFit(table);
}

void CloseHandleOnce(HANDLE& handle)
{
    if (handle != nullptr) {
        CloseHandle(handle);
        handle = nullptr;
    }
}

// Closes everything of the table (the section held); the mutex is released
// first when held.
void CloseLocked(SharedTable& table, bool release)
{
    if (release && table.mutex != nullptr && !ReleaseMutex(table.mutex)) {
        DIAG_OnAssertFailure(L"ReleaseMutex(ARCH_ErrorInjectMutex)", nullptr, kFile, __LINE__);
    }
    if (table.view != nullptr) {
        UnmapViewOfFile(table.view);
        table.view = nullptr;
        table.size = 0;
    }
    CloseHandleOnce(table.mapping);
    CloseHandleOnce(table.mutex);
}

void WaitForTable(HANDLE mutex)
{
    DWORD result = WaitForSingleObject(mutex, INFINITE);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        DIAG_OnAssertFailure(L"WaitForSingleObject(ARCH_ErrorInjectMutex)", nullptr, kFile, __LINE__);
    }
}

// The point's wait mutex and wait event, made (or opened) when missing;
// false when one cannot be had (logged).
bool PreparePoint(const ARCH_DelayPoint& point, PointHandles& out)
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.handlesLock);
    PointHandles& handles = table.points[&point];
    if (handles.mutex == nullptr) {
        std::wstring name = point.ObjectName(ARCH_WaitMutexPrefix);
        handles.mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        if (handles.mutex == nullptr) {
            Log('E', __LINE__, L"Error " + std::to_wstring(GetLastError()) + L" creating delay mutex " + name);
            return false;
        }
    }
    if (handles.event == nullptr) {
        std::wstring name = point.ObjectName(ARCH_WaitEventPrefix);
        handles.event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        if (handles.event == nullptr) {
            Log('E', __LINE__, L"Error " + std::to_wstring(GetLastError()) + L" creating delaying event " + name);
            return false;
        }
    }
    out = handles;
    return true;
}

// Closes this process's handles of the point; giving up also tells the
// tool (wait event signalled, clear event pulsed).
void ReleasePoint(const ARCH_DelayPoint& point, bool giveUp)
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.handlesLock);
    auto it = table.points.find(&point);
    PointHandles handles = it == table.points.end() ? PointHandles() : it->second;
    if (giveUp && point.IsEnabled()) {
        if (handles.event != nullptr) {
            SetEvent(handles.event);
        }
        std::wstring name = point.ObjectName(ARCH_ClearEventPrefix);
        HANDLE clear = OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str());
        if (clear != nullptr) {
            PulseEvent(clear);
            CloseHandle(clear);
        } else if (GetLastError() != 0) {
            Log('E', __LINE__, L"Error " + std::to_wstring(GetLastError()) + L" opening event " + name + L" to clear.");
        }
    }
    CloseHandleOnce(handles.mutex);
    CloseHandleOnce(handles.event);
    if (it != table.points.end()) {
        table.points.erase(it);
    }
}

// Counts this process's attachments of a shared entry; answers the count
// after the change.
int CountAttachment(const ARCH_ErrorInjector* entry, int change)
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.handlesLock);
    int count = table.attachments[entry] += change;
    if (count <= 0) {
        table.attachments.erase(entry);
    }
    return count;
}

ARCH_ErrorInjector* NewPrivate(const wchar_t* deviceName)
{
    auto* entry = new ARCH_ErrorInjector;
    entry->InitPrivate(deviceName);
    return entry;
}

// Takes the first entry of the name that is free, or attached once when a
// second attach is allowed (the table's lock held).
ARCH_ErrorInjector* Claim(const wchar_t* deviceName, bool allowSecond)
{
    int32_t count = ARCH_ErrorInjector::SharedEntryCount();
    for (int32_t i = 0; i < count; ++i) {
        ARCH_ErrorInjector* entry = ARCH_ErrorInjector::SharedEntry(i);
        if (!entry->NameEquals(deviceName)) {
            continue;
        }
        if (entry->m_state == ARCH_EntryFree || (allowSecond && entry->m_state == ARCH_EntryAttached)) {
            ++entry->m_state;
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

void ARCH_DelayPoint::Clear()
{
    std::memset(this, 0, sizeof(*this));
}

std::wstring ARCH_DelayPoint::ObjectName(const wchar_t* prefix) const
{
    std::wstring name(prefix);
    for (int i = 0; i < 7 && m_suffix[i] != u'\0'; ++i) {
        name += static_cast<wchar_t>(m_suffix[i]);
    }
    return name;
}

void ARCH_DelayPoint::Wait()
{
    // Private entries never delay, whatever their fields say.
    if (!IsEnabled() || !InSharedTable(this)) {
        return;
    }
    PointHandles handles;
    if (!PreparePoint(*this, handles)) {
        return;
    }
    SetEvent(handles.event);
    std::wstring name = ObjectName(ARCH_WaitMutexPrefix);
    std::wstring stars(75, L'*');
    Log('W', __LINE__, stars);
    Log('W', __LINE__, L"Warning, archiver delaying for testing on " + name);
    Log('W', __LINE__, stars);
    DWORD result = WaitForSingleObject(handles.mutex, INFINITE);
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
        Log('E', __LINE__, L"Error " + std::to_wstring(GetLastError()) + L" delaying on " + name);
        return;
    }
    if (!ReleaseMutex(handles.mutex)) {
        DIAG_OnAssertFailure(L"ReleaseMutex(wait mutex)", nullptr, kFile, __LINE__);
    }
    Log('W', __LINE__, L"Archiver testing delay released on " + name);
}

int32_t ARCH_ErrorCounter::DrawCountdown() const
{
    int64_t divisor = (static_cast<int64_t>(m_frequencyLess1) + 1) * 32767;
    if (divisor <= 0) {
        divisor = 32767;
    }
    return static_cast<int32_t>(static_cast<int64_t>(Draw15Bits()) * 20000 / divisor + 1);
}

bool ARCH_ErrorCounter::ShouldFail()
{
    if (!IsEnabled() || m_injected >= m_maximum)
        return false;
    // The countdown is decremented; above 0 afterwards the call goes through
    // (compared before the decrement, so a damaged table cannot make it wrap).
    if (m_countdown > 1) {
        --m_countdown;
        return false;
    }
    m_countdown = DrawCountdown();
    ++m_injected;
    return true;
}

void ARCH_ErrorCounter::Set(bool enabled, int32_t frequency, int32_t maximum)
{
    if (!enabled || frequency == 0) {
        enabled = false;
        frequency = 0;
        maximum = 0;
    }
    m_enabled = enabled ? 1 : 0;
    m_frequencyLess1 = frequency == 0 ? 0 : frequency - 1;
    m_maximum = maximum;
    m_injected = 0;
    m_countdown = DrawCountdown();
}

uint32_t ARCH_ErrorInjector::OpenShared(int32_t createCount)
{
    SharedTable& table = Shared();
    std::unique_lock<std::mutex> lock(table.section);
    bool create = createCount > 0;
    DWORD result = ERROR_ALREADY_EXISTS;
    if (table.mutex != nullptr) {
        // Another thread of this process may hold the table: wait outside the section.
        HANDLE mutex = table.mutex;
        lock.unlock();
        WaitForTable(mutex);
        lock.lock();
    } else if (create) {
        table.mutex = CreateMutexW(nullptr, TRUE, ARCH_ErrorInjectMutexName);
        if (table.mutex == nullptr) {
            return GetLastError();
        }
        result = GetLastError();
        if (result == ERROR_ALREADY_EXISTS) {
            WaitForTable(table.mutex);
        }
    } else {
        table.mutex = OpenMutexW(SYNCHRONIZE, FALSE, ARCH_ErrorInjectMutexName);
        if (table.mutex == nullptr) {
            return GetLastError();
        }
        WaitForTable(table.mutex);
    }
    if (table.mapping == nullptr) {
        uint64_t bytes = kHeaderBytes + static_cast<uint64_t>(createCount > 0 ? createCount : 0) * kEntryBytes;
        table.mapping =
            create ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(bytes >> 32),
                                        static_cast<DWORD>(bytes), ARCH_ErrorInjectMemoryName)
                   : OpenFileMappingW(FILE_MAP_WRITE, FALSE, ARCH_ErrorInjectMemoryName);
        if (table.mapping == nullptr) {
            DWORD error = GetLastError();
            CloseLocked(table, true);
            return error;
        }
        // The tool's table is new when its memory is, whatever became of
        // the mutex of an earlier table.
        if (create) {
            result = GetLastError();
        }
    }
    if (table.view == nullptr) {
        table.view = static_cast<uint8_t*>(MapViewOfFile(table.mapping, FILE_MAP_WRITE, 0, 0, 0));
        if (table.view == nullptr) {
            DWORD error = GetLastError();
            CloseLocked(table, true);
            return error;
        }
        table.size = PlatformMappedViewSize(table.view);
    }
    if (result == ERROR_ALREADY_EXISTS && !TableIsSound(table)) {
        CloseLocked(table, true);
        return ERROR_ACCESS_DENIED;
    }
    return result;
}

void ARCH_ErrorInjector::ReleaseShared()
{
    SharedTable& table = Shared();
    HANDLE mutex = nullptr;
    {
        std::lock_guard<std::mutex> lock(table.section);
        mutex = table.mutex;
    }
    if (!ReleaseMutex(mutex)) {
        DIAG_OnAssertFailure(L"ReleaseMutex(ARCH_ErrorInjectMutex)", nullptr, kFile, __LINE__);
    }
}

void ARCH_ErrorInjector::CloseShared()
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.section);
    CloseLocked(table, false);
}

ARCH_ErrorInjectHeader* ARCH_ErrorInjector::SharedHeader()
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.section);
    return table.size < kHeaderBytes ? nullptr : reinterpret_cast<ARCH_ErrorInjectHeader*>(table.view);
}

int32_t ARCH_ErrorInjector::SharedEntryCount()
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.section);
    return EntriesThatFit(table);
}

ARCH_ErrorInjector* ARCH_ErrorInjector::SharedEntry(int32_t index)
{
    SharedTable& table = Shared();
    std::lock_guard<std::mutex> lock(table.section);
    if (index < 0 || index >= EntriesThatFit(table)) {
        return nullptr;
    }
    return reinterpret_cast<ARCH_ErrorInjector*>(table.view + kHeaderBytes + kEntryBytes * static_cast<size_t>(index));
}

ARCH_ErrorInjector* ARCH_ErrorInjector::Attach(const wchar_t* deviceName, bool allowSecond)
{
    if (!InjectionEnabled()) {
        return NewPrivate(deviceName);
    }
    DWORD opened = OpenShared(0);
    if (opened != ERROR_SUCCESS && opened != ERROR_ALREADY_EXISTS) {
        return NewPrivate(deviceName);
    }
    ARCH_ErrorInjector* entry = Claim(deviceName, allowSecond);
    ReleaseShared();
    if (entry == nullptr) {
        return NewPrivate(deviceName);
    }
    CountAttachment(entry, 1);
    if (entry->m_state == ARCH_EntryAttached) {
        PointHandles handles;
        for (ARCH_DelayPoint& point : entry->m_delay) {
            if (point.IsEnabled()) {
                PreparePoint(point, handles);
            }
        }
    }
    return entry;
}

void ARCH_ErrorInjector::Detach(ARCH_ErrorInjector* entry)
{
    if (entry == nullptr)
        return;
    // Whether an entry is shared is where it lies, never what its state
    // field says: a table's bytes cannot make this delete shared memory.
    if (!InSharedTable(entry)) {
        entry->AssertPrivate();
        delete entry;
        return;
    }
    DWORD opened = OpenShared(0);
    bool locked = opened == ERROR_SUCCESS || opened == ERROR_ALREADY_EXISTS;
    bool lastHere = CountAttachment(entry, -1) == 0;
    if (entry->m_state == ARCH_EntryAttached) {
        std::memset(entry->m_name, 0, sizeof(entry->m_name));
        for (ARCH_DelayPoint& point : entry->m_delay) {
            ReleasePoint(point, true);
        }
        for (ARCH_ErrorCounter& counter : entry->m_counter) {
            counter.Set(false, 11, 5);
        }
        entry->m_state = ARCH_EntryFree;
    } else {
        if (entry->m_state != ARCH_EntryAttachedTwice) {
            DIAG_OnAssertFailure(L"m_state == DoubleAlloc", nullptr, kFile, __LINE__);
        }
        entry->m_state = ARCH_EntryAttached;
        if (lastHere) {
            for (ARCH_DelayPoint& point : entry->m_delay) {
                ReleasePoint(point, false);
            }
        }
    }
    if (locked) {
        ReleaseShared();
    }
}

void ARCH_ErrorInjector::InitPrivate(const wchar_t* deviceName)
{
    std::memset(this, 0, sizeof(*this));
    m_state = ARCH_EntryPrivate;
    if (deviceName == nullptr)
        return;
    for (int i = 0; i < 15 && deviceName[i] != L'\0'; ++i)
        m_name[i] = static_cast<char16_t>(deviceName[i]);
}

void ARCH_ErrorInjector::AssertPrivate() const
{
    if (m_state != ARCH_EntryPrivate) DIAG_OnAssertFailure(L"m_state == Private", nullptr, kFile, __LINE__);
}

bool ARCH_ErrorInjector::NameEquals(const wchar_t* deviceName) const
{
    if (deviceName == nullptr || *deviceName == L'\0') {
        return false;
    }
    std::wstring own;
    for (size_t i = 0; i < 16 && m_name[i] != u'\0'; ++i) {
        own += static_cast<wchar_t>(m_name[i]);
    }
    return PlatformUpperCase(own) == PlatformUpperCase(deviceName);
}
