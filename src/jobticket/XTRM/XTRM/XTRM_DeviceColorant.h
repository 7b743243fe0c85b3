#pragma once
// One device colorant of a trapping element's details.
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_DeviceColorant : public XTRM_Element {
public:
    // A new colorant without data (writes nothing).
    XTRM_DeviceColorant();
    explicit XTRM_DeviceColorant(const t_JTDeviceColorant* pDeviceColorant);
    XTRM_DeviceColorant(const XTRM_DeviceColorant& other);
    XTRM_DeviceColorant& operator=(const XTRM_DeviceColorant& other);
    ~XTRM_DeviceColorant();

    bool HasColorantName() const { return !m_colorantName.isNull(); }
    RWCString GetColorantName() const
    {
        return Present(m_colorantName, HasColorantName(), L"HasColorantName()", __LINE__);
    }
    void SetColorantName(const RWCString& name) { Change(m_colorantName, name); }

    // The kept members, the extension and the name (none: a null name).
    void WriteTo(t_JTDeviceColorant* pDeviceColorant) const;
    // The kept members, the name (a fresh copy, or freed and nulled) and the
    // extension.
    static void CopyRecord(t_JTDeviceColorant* pDest, const t_JTDeviceColorant* pSrc);

private:
    // The image's copy of a record: everything but the name, which the
    // member holds.
    static void CopyImage(t_JTDeviceColorant* pImage, const t_JTDeviceColorant* pSrc);

    XTRM_RecordImage<t_JTDeviceColorant, CopyImage> m_image;
    RWCString m_colorantName;
};
