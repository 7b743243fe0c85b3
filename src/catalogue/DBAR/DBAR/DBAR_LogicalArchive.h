#pragma once
// One archive run of one jacket: its id, its creation time (its start) and
// its physical archives by id, in the order of GUIDs (first 32-bit part, the
// two 16-bit parts, then the last eight bytes, all unsigned).
#include <map>

#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_PhysicalArchive.h"
#include "rwtools/RWTime.h"

class DBAR_LogicalArchive {
public:
    DBAR_LogicalArchive();
    virtual ~DBAR_LogicalArchive();
    // A copy has its own physical archives and no usable iteration position.
    DBAR_LogicalArchive(const DBAR_LogicalArchive& other);
    DBAR_LogicalArchive& operator=(const DBAR_LogicalArchive& other);

    const COMN_Guid& GetId() const { return m_id; }
    void SetId(const COMN_Guid& id) { m_id = id; }
    // The start, as the catalogue keeps it for every reader: this
    // computer's local date-time of the instant.
    const RWTime& GetCreateTime() const { return m_createTime; }
    // Sets the start, and the instant kept without a zone to the same.
    void SetCreateTime(const RWTime& time)
    {
        m_createTime = time;
        m_utcStart = time;
    }
    // The start as the catalogue keeps it without a zone, where it can
    // (the purge reads it there): the invalid time for none. A copy of an
    // archive run takes its source's, which may be none (an archive of an
    // earlier build): the local date-time it carries over was written in
    // the zone of the computer that archived, and read in this one's.
    const RWTime& GetUtcStart() const { return m_utcStart; }
    void SetUtcStart(const RWTime& time) { m_utcStart = time; }

    // Stores an empty physical archive of that id, replacing one stored
    // under it; the iteration must be reset before it is used again.
    void AddPhysicalArchive(const COMN_Guid& id);
    // The physical archive of that id; an id not yet present gets an empty
    // one of that id.
    DBAR_PhysicalArchive& GetPhysicalArchive(const COMN_Guid& id);
    size_t GetPhysicalArchiveCount() const { return m_physicalArchives.size(); }

    // From the smallest id up.
    void ResetIteration();
    // The next physical archive (a pointer into the map, valid until the
    // map changes), or false at the end.
    bool GetNextPhysicalArchive(DBAR_PhysicalArchive** archive);

private:
    using Archives = std::map<COMN_Guid, DBAR_PhysicalArchive>;

    COMN_Guid m_id;
    RWTime m_createTime = RWTime(0UL);
    RWTime m_utcStart = RWTime(0UL);
    Archives m_physicalArchives;
    bool m_isListIterValid = false;
    Archives::iterator m_position;
};
