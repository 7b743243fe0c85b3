#pragma once
// The media usage of a ticket element: its kept members and the plate
// punching and plate load and unload keys.
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"

class XTRM_MediaUsage {
public:
    explicit XTRM_MediaUsage(const t_JTMediaUsage* pMediaUsage);
    XTRM_MediaUsage(const XTRM_MediaUsage& other);
    XTRM_MediaUsage& operator=(const XTRM_MediaUsage& other);
    ~XTRM_MediaUsage();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    const XTRM_ExtensionData& Registry() const { return m_registry; }

    void WriteTo(t_JTMediaUsage* pMediaUsage) const;
    static void CopyRecord(t_JTMediaUsage* pDest, const t_JTMediaUsage* pSrc);

private:
    XTRM_RecordImage<t_JTMediaUsage> m_image;
    XTRM_ExtensionData m_registry;
    XTRM_OptionEntries m_entries;
    bool m_modified = false;
};
