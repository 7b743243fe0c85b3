#pragma once
// The media usage of a ticket element: its kept members and the plate
// punching and plate load and unload keys.
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

class XTRM_MediaUsage : public XTRM_RegisteredKeys {
public:
    explicit XTRM_MediaUsage(const t_JTMediaUsage* pMediaUsage);
    XTRM_MediaUsage(const XTRM_MediaUsage& other);
    XTRM_MediaUsage& operator=(const XTRM_MediaUsage& other);
    ~XTRM_MediaUsage();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    void WriteTo(t_JTMediaUsage* pMediaUsage) const;
    static void CopyRecord(t_JTMediaUsage* pDest, const t_JTMediaUsage* pSrc);

private:
    XTRM_RecordImage<t_JTMediaUsage, CopyRecord> m_image;
};
