#pragma once
// A sheet of a signature: its two sides (side 0 the front, side 1 the
// back), an optional media source, media usage and colorant control, the
// sheet keys, the work style (QuvWS) and the CIP3 sheet data, a stream the
// ticket carries byte for byte.
#include <memory>
#include <string>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_MediaSource.h"
#include "XTRM/XTRM_MediaUsage.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Surface.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_Sheet {
public:
    // A CIP3 stream that cannot be read throws XTRM_MSG_PDF_DATA_NOT_READ or
    // XTRM_MSG_STREAM_READ_FAILED.
    explicit XTRM_Sheet(const t_JTSheet* pSheet);
    XTRM_Sheet(const XTRM_Sheet& other);
    XTRM_Sheet& operator=(const XTRM_Sheet& other);
    ~XTRM_Sheet();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    const XTRM_ExtensionData& Registry() const { return m_registry; }

    // Sides 0 and 1; any other side has no surface. Getting or setting
    // another side is a programming error that ends the process.
    bool HasSurface(int side) const;
    XTRM_Surface* GetSurface(int side) const;
    void SetSurface(const XTRM_Surface& surface, int side);

    bool HasMediaSource() const { return m_pMediaSource != nullptr; }
    XTRM_MediaSource* GetMediaSource() const;
    void SetMediaSource(const XTRM_MediaSource& mediaSource);
    bool HasMediaUsage() const { return m_pMediaUsage != nullptr; }
    XTRM_MediaUsage* GetMediaUsage() const;
    void SetMediaUsage(const XTRM_MediaUsage& mediaUsage);
    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const;
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);

    bool HasWorkStyle() const { return !m_workStyle.isNull(); }
    RWCString GetWorkStyle() const;
    void SetWorkStyle(const RWCString& workStyle);

    // Empty when the sheet has none.
    const std::string& GetCIP3SheetData() const { return m_cip3SheetData; }
    void SetCIP3SheetData(const std::string& data);

    // False, the record untouched, when there is nothing to write.
    bool WriteTo(t_JTSheet* pSheet) const;
    // The kept members, the 8-byte block and the extension.
    static void CopyJTSheet(t_JTSheet* pDest, const t_JTSheet* pSrc);

private:
    void CopyMembers(const XTRM_Sheet& other);
    std::unique_ptr<XTRM_Surface>& Side(int side);
    const std::unique_ptr<XTRM_Surface>& Side(int side) const;

    XTRM_RecordImage<t_JTSheet> m_image;
    XTRM_ExtensionData m_registry;
    XTRM_OptionEntries m_entries;
    std::unique_ptr<XTRM_Surface> m_pFront;
    std::unique_ptr<XTRM_Surface> m_pBack;
    std::unique_ptr<XTRM_MediaSource> m_pMediaSource;
    std::unique_ptr<XTRM_MediaUsage> m_pMediaUsage;
    std::unique_ptr<XTRM_ColorantControl> m_pColorantControl;
    RWCString m_workStyle;
    std::string m_cip3SheetData;
    bool m_hasData = false;
};
