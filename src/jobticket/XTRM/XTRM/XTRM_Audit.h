#pragma once
// One audit entry of a ticket: who changed it (an address), when (a PDF
// date), with which program, and a comment.
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWWString.h"

class XTRM_Audit : public XTRM_Element {
public:
    // A new entry: no author, no comment, software "Galvorin XTRM", the
    // current local time as the date.
    XTRM_Audit();
    explicit XTRM_Audit(const t_JTAudit* pAudit);
    XTRM_Audit(const XTRM_Audit& other);
    XTRM_Audit& operator=(const XTRM_Audit& other);
    ~XTRM_Audit();

    bool HasAuthor() const { return m_pAuthor != nullptr; }
    // Null (reported) without an author.
    const XTRM_Address* GetAuthor() const { return Present(m_pAuthor, L"m_pAuthor != 0", __LINE__); }
    void SetAuthor(const XTRM_Address& author);
    RWWString GetDate() const { return m_date; }
    void SetDate(const RWWString& date) { Change(m_date, date); }
    bool HasComment() const { return !m_comment.isNull(); }
    RWWString GetComment() const { return Present(m_comment, HasComment(), L"HasComment()", __LINE__); }
    void SetComment(const RWWString& comment) { Change(m_comment, comment); }
    RWWString GetSoftware() const { return m_software; }
    void SetSoftware(const RWWString& software) { Change(m_software, software); }

    // Author (allocated when the record has none, released with
    // JTFreeAddress when the entry has none), date, comment and software;
    // absent texts free the record's bytes.
    void WriteTo(t_JTAudit* pAudit) const;
    // The extension only.
    static void CopyRecord(t_JTAudit* pDest, const t_JTAudit* pSrc);

private:
    XTRM_RecordImage<t_JTAudit, CopyRecord> m_image;
    XTRM_Owned<XTRM_Address> m_pAuthor;
    RWWString m_date;
    RWWString m_comment;
    RWWString m_software;
};

// The local time of the moment in PDF date form, D:YYYYMMDDHHmmSS and the
// zone's offset from UTC as +HH'mm' or -HH'mm' (+00'00' for UTC).
RWWString XTRM_PDFDateNow();
