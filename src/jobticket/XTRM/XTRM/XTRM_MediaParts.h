#pragma once
// What a signature and each of its sheets carry alike besides their
// registered keys: an optional media source, media usage and colorant
// control. Both read the three from, and write them into, records whose
// members have the same names.
#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_MediaSource.h"
#include "XTRM/XTRM_MediaUsage.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_Owned.h"

class XTRM_MediaParts : public XTRM_RegisteredKeys {
public:
    bool HasMediaSource() const { return m_pMediaSource != nullptr; }
    XTRM_MediaSource* GetMediaSource() const { return Present(m_pMediaSource, L"HasMediaSource()", __LINE__); }
    void SetMediaSource(const XTRM_MediaSource& mediaSource);
    bool HasMediaUsage() const { return m_pMediaUsage != nullptr; }
    XTRM_MediaUsage* GetMediaUsage() const { return Present(m_pMediaUsage, L"HasMediaUsage()", __LINE__); }
    void SetMediaUsage(const XTRM_MediaUsage& mediaUsage);
    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_pColorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);

protected:
    XTRM_MediaParts(const char* source, XTRM_OptionTable table);

    // The three from a sheet's or a signature's record, those it has.
    template <class Record>
    void ReadMediaParts(const Record& record)
    {
        m_pMediaSource.Read(record.mediaSource);
        m_pMediaUsage.Read(record.mediaUsage);
        m_pColorantControl.Read(record.colorantControl);
    }
    // The three into such a record: a missing sub-record is allocated (under
    // file and line), one the element lacks is released.
    template <class Record>
    void WriteMediaParts(Record& record, const char* file, int line) const;

private:
    XTRM_Owned<XTRM_MediaSource> m_pMediaSource;
    XTRM_Owned<XTRM_MediaUsage> m_pMediaUsage;
    XTRM_Owned<XTRM_ColorantControl> m_pColorantControl;
};
