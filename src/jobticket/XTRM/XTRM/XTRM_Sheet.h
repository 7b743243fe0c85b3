#pragma once
// A sheet of a signature: its two sides (side 0 the front, side 1 the
// back), an optional media source, media usage and colorant control, the
// sheet keys, the work style (QuvWS) and the CIP3 sheet data, a stream the
// ticket carries byte for byte.
#include <string>

#include "XTRM/XTRM_MediaParts.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Surface.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_Sheet : public XTRM_MediaParts {
public:
    // A CIP3 stream that cannot be read throws XTRM_MSG_PDF_DATA_NOT_READ or
    // XTRM_MSG_STREAM_READ_FAILED.
    explicit XTRM_Sheet(const t_JTSheet* pSheet);
    XTRM_Sheet(const XTRM_Sheet& other);
    XTRM_Sheet& operator=(const XTRM_Sheet& other);
    ~XTRM_Sheet();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    // Sides 0 and 1; any other side has no surface. Getting or setting
    // another side is a programming error that ends the process.
    bool HasSurface(int side) const;
    XTRM_Surface* GetSurface(int side) const;
    void SetSurface(const XTRM_Surface& surface, int side);

    bool HasWorkStyle() const { return !m_workStyle.isNull(); }
    RWCString GetWorkStyle() const { return Present(m_workStyle, HasWorkStyle(), L"HasWorkStyle()", __LINE__); }
    void SetWorkStyle(const RWCString& workStyle) { Change(m_workStyle, workStyle); }

    // Empty when the sheet has none.
    const std::string& GetCIP3SheetData() const { return m_cip3SheetData; }
    void SetCIP3SheetData(const std::string& data) { Change(m_cip3SheetData, data); }

    // False, the record untouched, when there is nothing to write.
    bool WriteTo(t_JTSheet* pSheet) const;
    // The kept members, the 8-byte block and the extension.
    static void CopyJTSheet(t_JTSheet* pDest, const t_JTSheet* pSrc);

private:
    XTRM_Owned<XTRM_Surface>& Side(int side);
    const XTRM_Owned<XTRM_Surface>& Side(int side) const;

    XTRM_RecordImage<t_JTSheet, CopyJTSheet> m_image;
    XTRM_Owned<XTRM_Surface> m_pFront;
    XTRM_Owned<XTRM_Surface> m_pBack;
    RWCString m_workStyle;
    std::string m_cip3SheetData;
};
