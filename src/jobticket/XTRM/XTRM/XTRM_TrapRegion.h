#pragma once
// The trap regions of a page: the name of the trapping parameter set they
// use and their zones, each a polygon of points.
#include <vector>

#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_Geometry.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_TrapRegion : public XTRM_Element {
public:
    using Zone = std::vector<Point>;

    // A zone's floats are read in pairs; an odd last float is reported and
    // dropped.
    explicit XTRM_TrapRegion(const t_JTTrapRegions* pTrapRegions);
    XTRM_TrapRegion(const XTRM_TrapRegion& other);
    XTRM_TrapRegion& operator=(const XTRM_TrapRegion& other);
    ~XTRM_TrapRegion();

    RWCString GetTrappingParams() const { return m_trappingParams; }
    void SetTrappingParams(const RWCString& name) { Change(m_trappingParams, name); }
    size_t GetNumTrapZones() const { return m_zones.size(); }
    // An empty zone (reported) past the list.
    Zone GetTrapZone(size_t iIndex) const;
    void AddTrapZone(const Zone& zone);
    void ClearTrapZones();

    // The name (an empty one as an empty string) and the zones, each as its
    // points' coordinates x, y, ... and a count of twice its points.
    void WriteTo(t_JTTrapRegions* pTrapRegions) const;
    // The extension only.
    static void CopyRecord(t_JTTrapRegions* pDest, const t_JTTrapRegions* pSrc);

private:
    void WriteZones(t_JTTrapRegions& record) const;
    void Dump(const t_JTTrapRegions& record) const;

    XTRM_RecordImage<t_JTTrapRegions, CopyRecord> m_image;
    RWCString m_trappingParams;
    std::vector<Zone> m_zones;
};
