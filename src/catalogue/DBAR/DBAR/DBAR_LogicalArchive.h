#pragma once
// One archive run of one jacket: its id, its creation time and its
// physical archives by id, in the order of GUIDs (first 32-bit part, the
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
    const RWTime& GetCreateTime() const { return m_createTime; }
    void SetCreateTime(const RWTime& time) { m_createTime = time; }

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
    Archives m_physicalArchives;
    bool m_isListIterValid = false;
    Archives::iterator m_position;
};
