#include "XTRM/XTRM_TrappingParam.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_TrappingParam";
const wchar_t kWideFile[] = L"XTRM_TrappingParam";

}  // namespace

XTRM_TrappingParam::XTRM_TrappingParam() : XTRM_Element(kFile) {}

XTRM_TrappingParam::XTRM_TrappingParam(const t_JTTrappingParams* pTrappingParams) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pTrappingParams, L"pTrappingParams", kWideFile, __LINE__)) {
        return;
    }
    const t_JTTrappingParams& record = *pTrappingParams;
    CopyRecord(&m_image.record, &record);
    iXTRM_ReadNamedRecords(record.colorantZoneDetails, record.colorantZoneDetailsNames, record.colorantZoneDetailsCount,
                           m_zoneDetails);
    m_halftoneName = iXTRM_ReadText(record.halftoneName, record.halftoneNameLength);
}

XTRM_TrappingParam::XTRM_TrappingParam(const XTRM_TrappingParam& other) = default;

XTRM_TrappingParam& XTRM_TrappingParam::operator=(const XTRM_TrappingParam& other) = default;

XTRM_TrappingParam::~XTRM_TrappingParam() = default;

const XTRM_ColorantZoneDetails* XTRM_TrappingParam::GetColorantZoneDetails(const RWCString& colorant) const
{
    return Find(m_zoneDetails, colorant, L"HasColorantZoneDetails(colorant)", __LINE__);
}

void XTRM_TrappingParam::SetColorantZoneDetails(const RWCString& colorant, const XTRM_ColorantZoneDetails& details)
{
    Change(m_zoneDetails[colorant], details);
}

void XTRM_TrappingParam::WriteTo(t_JTTrappingParams* pTrappingParams) const
{
    if (!m_modified || !iXTRM_CheckRecord(pTrappingParams, L"pTrappingParams", kWideFile, __LINE__)) {
        return;
    }
    t_JTTrappingParams& record = *pTrappingParams;
    CopyRecord(&record, &m_image.record);
    iXTRM_WriteNamedRecords(record.colorantZoneDetails, record.colorantZoneDetailsNames, record.colorantZoneDetailsCount,
                            m_zoneDetails, JTFreeColorantZoneDetailsParts, kFile, __LINE__);
    iXTRM_WriteText(record.halftoneName, record.halftoneNameLength, m_halftoneName);
}

void XTRM_TrappingParam::CopyRecord(t_JTTrappingParams* pDest, const t_JTTrappingParams* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved1, pSrc->reserved1, sizeof pDest->reserved1);
    pDest->reserved2 = pSrc->reserved2;
    std::memcpy(pDest->reserved3, pSrc->reserved3, sizeof pDest->reserved3);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
