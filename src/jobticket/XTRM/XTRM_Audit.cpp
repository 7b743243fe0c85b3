#include "XTRM/XTRM_Audit.h"

#include <cstdio>
#include <ctime>

#include "COMN/COMN_new.h"
#include "LTIM/LTIM_FTime.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Audit";
const wchar_t kWideFile[] = L"XTRM_Audit";

std::unique_ptr<XTRM_Address> NewAddress(const XTRM_Address& address)
{
    return std::unique_ptr<XTRM_Address>(new (kFile, __LINE__) XTRM_Address(address));
}

}  // namespace

RWWString XTRM_PDFDateNow()
{
    struct _timeb stamp {};
    LTIM_FTime(stamp);
    time_t seconds = stamp.time;
    struct tm local {};
    localtime_r(&seconds, &local);
    // The bias is minutes west of UTC: a zone ahead of UTC has a negative one.
    int bias = LTIM_TimeZoneBiasMinutes(stamp);
    char sign = bias <= 0 ? '+' : '-';
    int offset = bias < 0 ? -bias : bias;
    char text[96];
    std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d%c%02d'%02d'", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return RWWString(text, RWWString::ascii);
}

XTRM_Audit::XTRM_Audit() : m_date(XTRM_PDFDateNow()), m_software(L"Galvorin XTRM"), m_modified(true) {}

XTRM_Audit::XTRM_Audit(const t_JTAudit* pAudit) : m_modified(true)
{
    if (!iXTRM_CheckRecord(pAudit, L"pAudit", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pAudit);
    if (pAudit->author != nullptr) {
        m_pAuthor = NewAddress(XTRM_Address(pAudit->author));
    }
    m_date = iXTRM_ReadText(pAudit->date, pAudit->dateLength);
    m_comment = iXTRM_ReadText(pAudit->comment, pAudit->commentLength);
    m_software = iXTRM_ReadText(pAudit->software, pAudit->softwareLength);
}

XTRM_Audit::XTRM_Audit(const XTRM_Audit& other) { CopyMembers(other); }

XTRM_Audit& XTRM_Audit::operator=(const XTRM_Audit& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_Audit::~XTRM_Audit() = default;

void XTRM_Audit::CopyMembers(const XTRM_Audit& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    m_pAuthor = other.m_pAuthor != nullptr ? NewAddress(*other.m_pAuthor) : nullptr;
    m_date = other.m_date;
    m_comment = other.m_comment;
    m_software = other.m_software;
    m_modified = other.m_modified;
}

const XTRM_Address* XTRM_Audit::GetAuthor() const
{
    iXTRM_CheckPresent(m_pAuthor != nullptr, L"m_pAuthor != 0", kWideFile, __LINE__);
    return m_pAuthor.get();
}

void XTRM_Audit::SetAuthor(const XTRM_Address& author)
{
    if (m_pAuthor != nullptr) {
        *m_pAuthor = author;
    } else {
        m_pAuthor = NewAddress(author);
    }
    m_modified = true;
}

void XTRM_Audit::SetDate(const RWWString& date)
{
    m_date = date;
    m_modified = true;
}

RWWString XTRM_Audit::GetComment() const
{
    iXTRM_CheckPresent(HasComment(), L"HasComment()", kWideFile, __LINE__);
    return m_comment;
}

void XTRM_Audit::SetComment(const RWWString& comment)
{
    m_comment = comment;
    m_modified = true;
}

void XTRM_Audit::SetSoftware(const RWWString& software)
{
    m_software = software;
    m_modified = true;
}

void XTRM_Audit::WriteTo(t_JTAudit* pAudit) const
{
    if (!m_modified || !iXTRM_CheckRecord(pAudit, L"pAudit", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pAudit, &m_image.record);
    iXTRM_WriteSubRecord(pAudit->author, m_pAuthor.get(), JTFreeAddress, kFile, __LINE__);
    iXTRM_WriteText(pAudit->date, pAudit->dateLength, m_date);
    iXTRM_WriteText(pAudit->comment, pAudit->commentLength, m_comment);
    iXTRM_WriteText(pAudit->software, pAudit->softwareLength, m_software);
}

void XTRM_Audit::CopyRecord(t_JTAudit* pDest, const t_JTAudit* pSrc)
{
    if (iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
    }
}
