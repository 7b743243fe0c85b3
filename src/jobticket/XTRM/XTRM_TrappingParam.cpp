#include "XTRM/XTRM_TrappingParam.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_TrappingParam";
const wchar_t kWideFile[] = L"XTRM_TrappingParam";

}  // namespace

XTRM_TrappingParam::XTRM_TrappingParam() = default;

XTRM_TrappingParam::XTRM_TrappingParam(const t_JTTrappingParams* pTrappingParams) : m_modified(true)
{
    if (!iXTRM_CheckRecord(pTrappingParams, L"pTrappingParams", kWideFile, __LINE__)) {
        return;
    }
    const t_JTTrappingParams& record = *pTrappingParams;
    CopyRecord(&m_image.record, &record);
    iXTRM_ReadNamedRecords(record.colorantZoneDetails, record.colorantZoneDetailsNames, record.colorantZoneDetailsCount,
                           m_zoneDetails);
    m_halftoneName = iXTRM_ReadText(record.halftoneName, record.halftoneNameLength);
}

XTRM_TrappingParam::XTRM_TrappingParam(const XTRM_TrappingParam& other) { CopyMembers(other); }

XTRM_TrappingParam& XTRM_TrappingParam::operator=(const XTRM_TrappingParam& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_TrappingParam::~XTRM_TrappingParam() = default;

void XTRM_TrappingParam::CopyMembers(const XTRM_TrappingParam& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    m_zoneDetails = other.m_zoneDetails;
    m_halftoneName = other.m_halftoneName;
    m_modified = other.m_modified;
}

const XTRM_ColorantZoneDetails* XTRM_TrappingParam::GetColorantZoneDetails(const RWCString& colorant) const
{
    auto found = m_zoneDetails.find(colorant);
    iXTRM_CheckPresent(found != m_zoneDetails.end(), L"HasColorantZoneDetails(colorant)", kWideFile, __LINE__);
    return found != m_zoneDetails.end() ? &found->second : nullptr;
}

void XTRM_TrappingParam::SetColorantZoneDetails(const RWCString& colorant, const XTRM_ColorantZoneDetails& details)
{
    m_zoneDetails[colorant] = details;
    m_modified = true;
}

RWWString XTRM_TrappingParam::GetHalftoneName() const
{
    iXTRM_CheckPresent(HasHalftoneName(), L"HasHalftoneName()", kWideFile, __LINE__);
    return m_halftoneName;
}

void XTRM_TrappingParam::SetHalftoneName(const RWWString& name)
{
    m_halftoneName = name;
    m_modified = true;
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
