#include "XTRM/XTRM_DeviceColorant.h"

#include <cstdlib>
#include <cstring>

#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_DeviceColorant";

// The image's copy of a record: everything but the name.
void CopyImage(t_JTDeviceColorant& image, const t_JTDeviceColorant& source)
{
    XTRM_DeviceColorant::CopyRecord(&image, &source);
    std::free(image.colorantName);
    image.colorantName = nullptr;
}

}  // namespace

XTRM_DeviceColorant::XTRM_DeviceColorant() = default;

XTRM_DeviceColorant::XTRM_DeviceColorant(const t_JTDeviceColorant* pDeviceColorant) : m_modified(true)
{
    if (!iXTRM_CheckRecord(pDeviceColorant, L"pDeviceColorant", kWideFile, __LINE__)) {
        return;
    }
    CopyImage(m_image.record, *pDeviceColorant);
    if (pDeviceColorant->colorantName != nullptr) {
        m_colorantName = pDeviceColorant->colorantName;
    }
}

XTRM_DeviceColorant::XTRM_DeviceColorant(const XTRM_DeviceColorant& other)
    : m_colorantName(other.m_colorantName), m_modified(other.m_modified)
{
    CopyImage(m_image.record, other.m_image.record);
}

XTRM_DeviceColorant& XTRM_DeviceColorant::operator=(const XTRM_DeviceColorant& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyImage(m_image.record, other.m_image.record);
    m_colorantName = other.m_colorantName;
    m_modified = other.m_modified;
    return *this;
}

XTRM_DeviceColorant::~XTRM_DeviceColorant() = default;

RWCString XTRM_DeviceColorant::GetColorantName() const
{
    iXTRM_CheckPresent(HasColorantName(), L"HasColorantName()", kWideFile, __LINE__);
    return m_colorantName;
}

void XTRM_DeviceColorant::SetColorantName(const RWCString& name)
{
    m_colorantName = name;
    m_modified = true;
}

void XTRM_DeviceColorant::WriteTo(t_JTDeviceColorant* pDeviceColorant) const
{
    if (!m_modified || !iXTRM_CheckRecord(pDeviceColorant, L"pDeviceColorant", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pDeviceColorant, &m_image.record);
    if (HasColorantName()) {
        pDeviceColorant->colorantName = STRG_StrDup(pDeviceColorant->colorantName, m_colorantName.data());
    }
}

void XTRM_DeviceColorant::CopyRecord(t_JTDeviceColorant* pDest, const t_JTDeviceColorant* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    pDest->colorantName = STRG_StrDup(pDest->colorantName, pSrc->colorantName);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
