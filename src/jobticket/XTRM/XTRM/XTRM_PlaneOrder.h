#pragma once
// The colorant planes of a file, in plane order.
#include <vector>

#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_PlaneOrder : public XTRM_Element {
public:
    // A null plane name of the record is reported and left out.
    explicit XTRM_PlaneOrder(const t_JTPlaneOrder* pPlaneOrder);
    XTRM_PlaneOrder(const XTRM_PlaneOrder& other);
    XTRM_PlaneOrder& operator=(const XTRM_PlaneOrder& other);
    ~XTRM_PlaneOrder();

    size_t GetNumColorantPlanes() const { return m_planes.size(); }
    // Empty (reported) past the list.
    RWCString GetColorantPlane(size_t iIndex) const
    {
        return ValueAt(m_planes, iIndex, L"iIndex < GetNumColorantPlanes()", __LINE__);
    }
    void AddColorantPlane(const RWCString& plane);
    void ClearColorantPlanes();

    // The kept members, the extension and the planes; no plane is written
    // too, with a warning.
    void WriteTo(t_JTPlaneOrder* pPlaneOrder) const;
    // The kept members and the extension.
    static void CopyRecord(t_JTPlaneOrder* pDest, const t_JTPlaneOrder* pSrc);

private:
    XTRM_RecordImage<t_JTPlaneOrder, CopyRecord> m_image;
    std::vector<RWCString> m_planes;
};
