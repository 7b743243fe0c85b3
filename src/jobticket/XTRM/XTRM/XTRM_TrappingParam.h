#pragma once
// A named set of trapping parameters: its kept members, the zone details
// of each colorant (written in colorant-name order) and its halftone name.
#include <map>

#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_TrappingParam : public XTRM_Element {
public:
    // A set without data (writes nothing).
    XTRM_TrappingParam();
    // A colorant without a name (a null entry of the name array) is left
    // out; a later equal name replaces an earlier one.
    explicit XTRM_TrappingParam(const t_JTTrappingParams* pTrappingParams);
    XTRM_TrappingParam(const XTRM_TrappingParam& other);
    XTRM_TrappingParam& operator=(const XTRM_TrappingParam& other);
    ~XTRM_TrappingParam();

    bool HasColorantZoneDetails() const { return !m_zoneDetails.empty(); }
    size_t GetNumColorantZoneDetails() const { return m_zoneDetails.size(); }
    // Null (reported) for a colorant not in the map.
    const XTRM_ColorantZoneDetails* GetColorantZoneDetails(const RWCString& colorant) const;
    void SetColorantZoneDetails(const RWCString& colorant, const XTRM_ColorantZoneDetails& details);
    bool HasHalftoneName() const { return !m_halftoneName.isNull(); }
    RWWString GetHalftoneName() const
    {
        return Present(m_halftoneName, HasHalftoneName(), L"HasHalftoneName()", __LINE__);
    }
    void SetHalftoneName(const RWWString& name) { Change(m_halftoneName, name); }

    void WriteTo(t_JTTrappingParams* pTrappingParams) const;
    // The kept members and the extension.
    static void CopyRecord(t_JTTrappingParams* pDest, const t_JTTrappingParams* pSrc);

private:
    XTRM_RecordImage<t_JTTrappingParams, CopyRecord> m_image;
    std::map<RWCString, XTRM_ColorantZoneDetails> m_zoneDetails;
    RWWString m_halftoneName;
};
