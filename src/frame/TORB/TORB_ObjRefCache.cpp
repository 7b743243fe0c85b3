/*
 * Keeps CORBA references in a map and gives up the expiring ones that have gone unused too long.
 * There is no timer: stale entries leave only when Find or Insert runs, or when ReleaseStale is
 * called directly. The map owns one count per entry, so each path that drops an entry or refuses a
 * reference releases it. Methods that touch the map take the re-entrant lock themselves, which
 * lets them call one another and run under a lock the caller already holds.
 */
#include "TORB/TORB_ObjRefCache.h"

#include <omniORB4/CORBA.h>

#include <sstream>

#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "TORB/TORB_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iTORB_Settings.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Crt.h"

namespace {

const wchar_t kFile[] = L"TORB_ObjRefCache";

constexpr uint32_t kMinimumLifetime = 20000;

// Milliseconds from the stamp to now; negative when the stamp lies ahead.
int64_t AgeMs(const TORB_ObjRefCache::TimeStamp& now, const TORB_ObjRefCache::TimeStamp& stamp)
{
    // The unsigned difference is read as signed, so a stamp ahead of the clock gives a negative
    // age. From 99 s 900 ms to 100 s 50 ms the result is 1000 + (50 - 900) = 150 ms.
    const int32_t seconds = static_cast<int32_t>(now.seconds - stamp.seconds);
    return static_cast<int64_t>(seconds) * 1000 + (static_cast<int32_t>(now.milliseconds) - stamp.milliseconds);
}

}  // namespace

TORB_ObjRefCache::TORB_ObjRefCache(uint32_t lifetimeMs, Clock clock) : m_lifetime(lifetimeMs), m_clock(clock)
{
    Instance();
}

TORB_ObjRefCache::~TORB_ObjRefCache() { ReleaseAll(); }

uint32_t TORB_ObjRefCache::ReadLifetime()
{
    const uint32_t lifetime = iTORB_Settings::ObjectReferenceLifetime();
    // 20000 itself passes without a warning; 19999 is raised to 20000 with one.
    if (lifetime >= kMinimumLifetime) {
        return lifetime;
    }
    DIAG_LogMessage warning('W', nullptr, kFile, __LINE__);
    warning.stream() << L"stale object reference time in registry is too small.  Setting it to 20 seconds";
    warning.log();
    return kMinimumLifetime;
}

TORB_ObjRefCache::TimeStamp TORB_ObjRefCache::SystemTime()
{
    struct _timeb now {};
    _ftime(&now);
    return {static_cast<uint32_t>(now.time), now.millitm};
}

TORB_ObjRefCache::TimeStamp TORB_ObjRefCache::Now() const { return m_clock != nullptr ? m_clock() : SystemTime(); }

void TORB_ObjRefCache::Instance()
{
    LCMN_StaticCriticalSectionLock lock(m_lock);
    // Comparing and exchanging 0 with 0 only reads the flag. It is set last, after the map is in
    // place, so whoever sees it set also finds a map.
    if (InterlockedCompareExchange(&m_initialised, 0, 0) != 0) {
        return;
    }
    Map* map = new Map();
    if (!m_map.CompareAndSet(map)) {
        delete map;
    }
    InterlockedExchange(&m_initialised, 1);
}

TORB_ObjRefCache::Entry* TORB_ObjRefCache::Find(const RWWString& key)
{
    if (InterlockedCompareExchange(&m_initialised, 0, 0) == 0) {
        Instance();
    }
    // Purging comes before the search, so an entry past its lifetime is never found and stamped
    // back to life.
    ReleaseStale();
    LCMN_StaticCriticalSectionLock lock(m_lock);
    auto found = TheMap()->find(key);
    if (found == TheMap()->end()) {
        return nullptr;
    }
    found->second.stamp = Now();
    // The pointer leads into the map and still belongs to it. It holds until the entry is erased,
    // so the caller must keep the lock while using it and duplicate the reference to keep it
    // longer.
    return &found->second;
}

void TORB_ObjRefCache::Insert(const RWWString& key, CORBA::Object* reference, bool expires)
{
    if (TheMap() == nullptr) {
        // Ownership has already passed to this method, so the reference is released even when
        // there is no map to hold it.
        CORBA::release(reference);
        return;
    }
    LCMN_StaticCriticalSectionLock lock(m_lock);
    LogDump(L"obj ref cache BEFORE cache lookup: ");
    // A stale entry under the same key goes first, which lets the offered reference take its
    // place. A live one wins, keeping its own stamp and expiry flag.
    ReleaseStale();
    const bool inserted = TheMap()->emplace(key, Entry{reference, Now(), expires}).second;
    if (!inserted) {
        // The first reference stays; the offered one is not kept.
        CORBA::release(reference);
    }
    LogDump(L"obj ref cache AFTER cache lookup: ");
}

void TORB_ObjRefCache::ReleaseStale()
{
    if (TheMap() == nullptr) {
        return;
    }
    LCMN_StaticCriticalSectionLock lock(m_lock);
    Map& map = *TheMap();
    for (auto entry = map.begin(); entry != map.end();) {
        // A negative age (a stamp ahead of the clock) compares as a very
        // large one, so such an expiring entry goes too.
        const uint32_t age = static_cast<uint32_t>(AgeMs(Now(), entry->second.stamp));
        // An age equal to the lifetime still counts as fresh: with 600000 ms an entry goes at
        // 600001.
        if (!entry->second.expires || age <= m_lifetime) {
            ++entry;
            continue;
        }
        LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                       L"releasing obj ref " << entry->first.std() << L" from cache ");
        CORBA::release(entry->second.reference);
        // erase returns the following entry; advancing the erased iterator would be undefined.
        entry = map.erase(entry);
    }
}

void TORB_ObjRefCache::ReleaseAll()
{
    if (TheMap() == nullptr) {
        return;
    }
    LCMN_StaticCriticalSectionLock lock(m_lock);
    for (auto& [key, entry] : *TheMap()) {
        LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                       L"releasing obj ref " << static_cast<const void*>(entry.reference) << L" from cache ");
        CORBA::release(entry.reference);
    }
    // Emptying the map drops the pointers just released, so a second call can't release them
    // again.
    TheMap()->clear();
}

void TORB_ObjRefCache::Dump(std::ostream& out)
{
    if (TheMap() == nullptr) {
        out << "uninitialized" << std::endl;
        return;
    }
    LCMN_StaticCriticalSectionLock lock(m_lock);
    out << "# of cache entries: " << TheMap()->size() << std::endl;
    int number = 0;
    for (const auto& [key, entry] : *TheMap()) {
        out << "cache entry # " << ++number << ": key = " << PlatformWideToUtf8(key.std()) << ", value = ";
        if (CORBA::is_nil(entry.reference)) {
            out << "nil";
        } else {
            out << static_cast<const void*>(entry.reference);
        }
    }
}

void TORB_ObjRefCache::LogDump(const wchar_t* heading)
{
    // Insert calls this twice, so the text is built only when it will be logged.
    if (!TORB_DiagnosticControl().isDebugVerbose()) {
        return;
    }
    std::ostringstream dump;
    Dump(dump);
    LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                   heading << PlatformUtf8ToWide(dump.str()));
}
