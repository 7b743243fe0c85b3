#pragma once
// The process's cache of object references, keyed by a text that names the
// object (TORB_ObjRefFactory::MakeKey). An entry stored as expiring is
// released once nobody has found it for longer than the lifetime; the
// others stay until the process ends.
//
// The process has one cache, a static object of the factory
// (TORB_ObjRefFactory::Cache), whose lock the factory holds over each
// look-up together with the naming-service resolution that follows, so
// that resolutions of a process never overlap. The lock is re-entrant.
// Objects of this class must have static storage duration (the lock and
// the map holder clean up among the exit callbacks).
#include <cstdint>
#include <map>
#include <ostream>

#include "LCMN/LCMN_AtomicPointer.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "rwtools/RWWString.h"

namespace CORBA {
class Object;
}

class TORB_ObjRefCache {
public:
    // Seconds since 1970 and milliseconds, as _ftime gives them.
    struct TimeStamp {
        uint32_t seconds = 0;
        uint16_t milliseconds = 0;
    };
    using Clock = TimeStamp (*)();
    struct Entry {
        CORBA::Object* reference;  // the cache owns one reference count
        TimeStamp stamp;           // when stored or last found
        bool expires;              // whether the lifetime applies
    };

    // The lifetime in milliseconds (ReadLifetime for the process's cache);
    // the clock gives the stamps (null: SystemTime).
    TORB_ObjRefCache(uint32_t lifetimeMs, Clock clock);
    ~TORB_ObjRefCache();
    TORB_ObjRefCache(const TORB_ObjRefCache&) = delete;
    TORB_ObjRefCache& operator=(const TORB_ObjRefCache&) = delete;

    // Creates the map on first use.
    void Instance();
    LCMN_StaticCriticalSection& Lock() { return m_lock; }
    uint32_t Lifetime() const { return m_lifetime; }
    // "ObjectReferenceLifetime" (section "TORB", default 600000 ms); a
    // value below 20000 gives 20000 after a warning.
    static uint32_t ReadLifetime();
    static TimeStamp SystemTime();

    // The caller holds the lock. Releases stale entries first; a hit is
    // stamped anew, so an expiring entry lives a lifetime after its last
    // use. Null for none.
    Entry* Find(const RWWString& key);
    // Takes over one reference count of the reference (the caller has
    // duplicated it). A key already present keeps its entry and the
    // offered reference is released.
    void Insert(const RWWString& key, CORBA::Object* reference, bool expires);
    void ReleaseStale();
    void ReleaseAll();
    // "# of cache entries: N", a line end, then "cache entry # I: key = K,
    // value = V" for each entry in key order, without line breaks;
    // "uninitialized" and a line end before the map exists.
    void Dump(std::ostream& out);
    // The dump as one verbose debug entry after the heading.
    void LogDump(const wchar_t* heading);

private:
    using Map = std::map<RWWString, Entry>;
    Map* TheMap() const { return m_map.Get(); }
    TimeStamp Now() const;

    LONG volatile m_initialised = 0;
    LCMN_StaticCriticalSection m_lock;
    LCMN_AtomicPointer<Map> m_map;
    uint32_t m_lifetime;
    Clock m_clock;
};
