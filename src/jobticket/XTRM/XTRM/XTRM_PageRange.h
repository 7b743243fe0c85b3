#pragma once
// A page range of a document: the index of its file among the document's
// files, two blocks kept as they are, and an optional colorant control and
// rendering.
#include <cstdint>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Rendering.h"
#include "jtlib/JTRecords.h"

class XTRM_PageRange : public XTRM_Element {
public:
    // A record without a file index is read with a warning.
    explicit XTRM_PageRange(const t_JTPageRange* pPageRange);
    XTRM_PageRange(const XTRM_PageRange& other);
    XTRM_PageRange& operator=(const XTRM_PageRange& other);
    ~XTRM_PageRange();

    // The index of the page range's file; without one the assertion
    // "this->jTFileKnown == 1" is reported and the index answered.
    int32_t GetJTFile() const;

    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_pColorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);
    bool HasRendering() const { return m_pRendering != nullptr; }
    XTRM_Rendering* GetRendering() const { return Present(m_pRendering, L"HasRendering()", __LINE__); }
    void SetRendering(const XTRM_Rendering& rendering);

    // Without a file index a warning is logged and the write goes on.
    void WriteTo(t_JTPageRange* pPageRange) const;
    // The kept members, the file index, both blocks and the extension.
    static void CopyJTPageRange(t_JTPageRange* pDest, const t_JTPageRange* pSrc);

private:
    XTRM_RecordImage<t_JTPageRange, CopyJTPageRange> m_image;
    XTRM_Owned<XTRM_ColorantControl> m_pColorantControl;
    XTRM_Owned<XTRM_Rendering> m_pRendering;
};
