#include "XTRM/XTRM_TrappingDetails.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_TrappingDetails";
const wchar_t kWideFile[] = L"XTRM_TrappingDetails";

}  // namespace

XTRM_TrappingDetails::XTRM_TrappingDetails(const t_JTTrappingDetails* pTrappingDetails) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pTrappingDetails, L"pTrappingDetails", kWideFile, __LINE__)) {
        return;
    }
    const t_JTTrappingDetails& record = *pTrappingDetails;
    CopyRecord(&m_image.record, &record);
    iXTRM_ReadNamedRecords(record.deviceColorants, record.deviceColorantNames, record.deviceColorantCount,
                           m_deviceColorants);
    m_colorantSetName = iXTRM_ReadText(record.colorantSetName, record.colorantSetNameLength);
    m_trappingOrder = iXTRM_ReadNames(record.trappingOrder, record.trappingOrderCount);
    m_modified = true;
}

XTRM_TrappingDetails::XTRM_TrappingDetails(const XTRM_TrappingDetails& other) = default;

XTRM_TrappingDetails& XTRM_TrappingDetails::operator=(const XTRM_TrappingDetails& other) = default;

XTRM_TrappingDetails::~XTRM_TrappingDetails() = default;

const XTRM_DeviceColorant* XTRM_TrappingDetails::GetDeviceColorant(const RWCString& name) const
{
    return Find(m_deviceColorants, name, L"HasDeviceColorant(name)", __LINE__);
}

void XTRM_TrappingDetails::SetDeviceColorant(const RWCString& name, const XTRM_DeviceColorant& colorant)
{
    Change(m_deviceColorants[name], colorant);
}

void XTRM_TrappingDetails::AddTrappingOrderElement(const RWCString& name) { Append(m_trappingOrder, name); }

void XTRM_TrappingDetails::WriteTo(t_JTTrappingDetails* pTrappingDetails) const
{
    if (!m_modified || !iXTRM_CheckRecord(pTrappingDetails, L"pTrappingDetails", kWideFile, __LINE__)) {
        return;
    }
    t_JTTrappingDetails& record = *pTrappingDetails;
    CopyRecord(&record, &m_image.record);
    iXTRM_WriteNamedRecords(record.deviceColorants, record.deviceColorantNames, record.deviceColorantCount,
                            m_deviceColorants, JTFreeDeviceColorantParts, kFile, __LINE__);
    iXTRM_WriteText(record.colorantSetName, record.colorantSetNameLength, m_colorantSetName);
    iXTRM_WriteNames(record.trappingOrder, record.trappingOrderCount, m_trappingOrder, kFile, __LINE__);
}

void XTRM_TrappingDetails::CopyRecord(t_JTTrappingDetails* pDest, const t_JTTrappingDetails* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
