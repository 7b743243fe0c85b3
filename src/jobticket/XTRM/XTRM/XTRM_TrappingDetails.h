#pragma once
// The details of a trapping element: device colorants by name, the
// colorant set's name and the trapping order. Device colorants are written
// in name order (byte for byte), whatever order they were read in.
#include <map>
#include <vector>

#include "XTRM/XTRM_DeviceColorant.h"
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_TrappingDetails : public XTRM_Element {
public:
    // A device colorant without a name (a null entry of the name array) is
    // left out.
    explicit XTRM_TrappingDetails(const t_JTTrappingDetails* pTrappingDetails);
    XTRM_TrappingDetails(const XTRM_TrappingDetails& other);
    XTRM_TrappingDetails& operator=(const XTRM_TrappingDetails& other);
    ~XTRM_TrappingDetails();

    bool HasDeviceColorants() const { return !m_deviceColorants.empty(); }
    size_t GetNumDeviceColorants() const { return m_deviceColorants.size(); }
    // Null (reported) for a name not in the map.
    const XTRM_DeviceColorant* GetDeviceColorant(const RWCString& name) const;
    // Inserts or replaces the colorant of that name.
    void SetDeviceColorant(const RWCString& name, const XTRM_DeviceColorant& colorant);
    bool HasColorantSetName() const { return !m_colorantSetName.isNull(); }
    RWWString GetColorantSetName() const
    {
        return Present(m_colorantSetName, HasColorantSetName(), L"HasColorantSetName()", __LINE__);
    }
    void SetColorantSetName(const RWWString& name) { Change(m_colorantSetName, name); }
    size_t GetNumTrappingOrderElements() const { return m_trappingOrder.size(); }
    RWCString GetTrappingOrderElement(size_t iIndex) const
    {
        return ValueAt(m_trappingOrder, iIndex, L"iIndex < GetNumTrappingOrderElements()", __LINE__);
    }
    void AddTrappingOrderElement(const RWCString& name);

    void WriteTo(t_JTTrappingDetails* pTrappingDetails) const;
    // The kept members and the extension.
    static void CopyRecord(t_JTTrappingDetails* pDest, const t_JTTrappingDetails* pSrc);

private:
    XTRM_RecordImage<t_JTTrappingDetails, CopyRecord> m_image;
    std::map<RWCString, XTRM_DeviceColorant> m_deviceColorants;
    RWWString m_colorantSetName;
    std::vector<RWCString> m_trappingOrder;
};
