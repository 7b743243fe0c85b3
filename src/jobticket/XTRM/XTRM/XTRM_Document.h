#pragma once
// A document of a ticket: the files it is made of, the page ranges that
// select pages from them, an optional colorant control and rendering, a
// comment and a name.
#include <vector>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_JTFile.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_PageRange.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Rendering.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWWString.h"

class XTRM_Document : public XTRM_Element {
public:
    explicit XTRM_Document(const t_JTDocument* pDocument);
    XTRM_Document(const XTRM_Document& other);
    XTRM_Document& operator=(const XTRM_Document& other);
    ~XTRM_Document();

    bool HasComment() const { return !m_comment.isNull(); }
    RWWString GetComment() const { return Present(m_comment, HasComment(), L"HasComment()", __LINE__); }
    bool HasName() const { return !m_name.isNull(); }
    RWWString GetName() const { return Present(m_name, HasName(), L"HasName()", __LINE__); }

    bool HasColorantControl() const { return m_colorantControl != nullptr; }
    // Null (reported) when there is none.
    const XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_colorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);
    bool HasRendering() const { return m_rendering != nullptr; }
    const XTRM_Rendering* GetRendering() const { return Present(m_rendering, L"HasRendering()", __LINE__); }
    void SetRendering(const XTRM_Rendering& rendering);

    size_t GetNumJTFiles() const { return m_files.size(); }
    // Null (reported) past the list. The form for update marks the
    // document changed, so what is changed through it is written back.
    const XTRM_JTFile* GetJTFile(size_t iIndex) const
    {
        return At(m_files, iIndex, L"iIndex < GetNumJTFiles()", __LINE__);
    }
    XTRM_JTFile* GetJTFile(size_t iIndex);
    void AddJTFile(const XTRM_JTFile& file);
    void ClearJTFiles();

    size_t GetNumPageRanges() const { return m_pageRanges.size(); }
    // Null (reported) past the list.
    const XTRM_PageRange* GetPageRange(size_t iIndex) const;
    // A range whose file index is not below the number of files is
    // reported and still added.
    void AddPageRange(const XTRM_PageRange& pageRange);
    void ClearPageRanges();

    void WriteTo(t_JTDocument* pDocument) const;
    // The two kept plain members, the 16-byte block and the extension.
    static void CopyRecord(t_JTDocument* pDest, const t_JTDocument* pSrc);

private:
    XTRM_RecordImage<t_JTDocument, CopyRecord> m_image;
    RWWString m_comment;
    RWWString m_name;
    XTRM_Owned<XTRM_ColorantControl> m_colorantControl;
    XTRM_Owned<XTRM_Rendering> m_rendering;
    std::vector<XTRM_PageRange> m_pageRanges;
    std::vector<XTRM_JTFile> m_files;
};
