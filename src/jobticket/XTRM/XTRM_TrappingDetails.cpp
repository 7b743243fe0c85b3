#include "XTRM/XTRM_TrappingDetails.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_TrappingDetails";
const wchar_t kWideFile[] = L"XTRM_TrappingDetails";

}  // namespace

XTRM_TrappingDetails::XTRM_TrappingDetails(const t_JTTrappingDetails* pTrappingDetails) : m_modified(true)
{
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

XTRM_TrappingDetails::XTRM_TrappingDetails(const XTRM_TrappingDetails& other) { CopyMembers(other); }

XTRM_TrappingDetails& XTRM_TrappingDetails::operator=(const XTRM_TrappingDetails& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_TrappingDetails::~XTRM_TrappingDetails() = default;

void XTRM_TrappingDetails::CopyMembers(const XTRM_TrappingDetails& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    m_deviceColorants = other.m_deviceColorants;
    m_colorantSetName = other.m_colorantSetName;
    m_trappingOrder = other.m_trappingOrder;
    m_modified = other.m_modified;
}

const XTRM_DeviceColorant* XTRM_TrappingDetails::GetDeviceColorant(const RWCString& name) const
{
    auto found = m_deviceColorants.find(name);
    iXTRM_CheckPresent(found != m_deviceColorants.end(), L"HasDeviceColorant(name)", kWideFile, __LINE__);
    return found != m_deviceColorants.end() ? &found->second : nullptr;
}

void XTRM_TrappingDetails::SetDeviceColorant(const RWCString& name, const XTRM_DeviceColorant& colorant)
{
    m_deviceColorants[name] = colorant;
    m_modified = true;
}

RWWString XTRM_TrappingDetails::GetColorantSetName() const
{
    iXTRM_CheckPresent(HasColorantSetName(), L"HasColorantSetName()", kWideFile, __LINE__);
    return m_colorantSetName;
}

void XTRM_TrappingDetails::SetColorantSetName(const RWWString& name)
{
    m_colorantSetName = name;
    m_modified = true;
}

RWCString XTRM_TrappingDetails::GetTrappingOrderElement(size_t iIndex) const
{
    if (!iXTRM_CheckIndex(iIndex, m_trappingOrder.size(), L"iIndex < GetNumTrappingOrderElements()", kWideFile,
                          __LINE__)) {
        return RWCString();
    }
    return m_trappingOrder[iIndex];
}

void XTRM_TrappingDetails::AddTrappingOrderElement(const RWCString& name)
{
    m_trappingOrder.push_back(name);
    m_modified = true;
}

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
