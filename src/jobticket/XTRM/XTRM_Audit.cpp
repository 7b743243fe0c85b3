#include "XTRM/XTRM_Audit.h"

#include <cstdio>
#include <ctime>

#include "LTIM/LTIM_FTime.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Audit";
const wchar_t kWideFile[] = L"XTRM_Audit";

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

XTRM_Audit::XTRM_Audit()
    : XTRM_Element(kFile), m_pAuthor(kFile), m_date(XTRM_PDFDateNow()), m_software(L"Galvorin XTRM")
{
    m_modified = true;
}

XTRM_Audit::XTRM_Audit(const t_JTAudit* pAudit) : XTRM_Element(kFile), m_pAuthor(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pAudit, L"pAudit", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pAudit);
    m_pAuthor.Read(pAudit->author);
    m_date = iXTRM_ReadText(pAudit->date, pAudit->dateLength);
    m_comment = iXTRM_ReadText(pAudit->comment, pAudit->commentLength);
    m_software = iXTRM_ReadText(pAudit->software, pAudit->softwareLength);
}

XTRM_Audit::XTRM_Audit(const XTRM_Audit& other) = default;

XTRM_Audit& XTRM_Audit::operator=(const XTRM_Audit& other) = default;

XTRM_Audit::~XTRM_Audit() = default;

void XTRM_Audit::SetAuthor(const XTRM_Address& author) { Change(m_pAuthor, author); }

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
