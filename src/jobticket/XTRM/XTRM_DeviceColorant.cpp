#include "XTRM/XTRM_DeviceColorant.h"

#include <cstdlib>
#include <cstring>

#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_DeviceColorant";
const wchar_t kWideFile[] = L"XTRM_DeviceColorant";

}  // namespace

XTRM_DeviceColorant::XTRM_DeviceColorant() : XTRM_Element(kFile) {}

XTRM_DeviceColorant::XTRM_DeviceColorant(const t_JTDeviceColorant* pDeviceColorant) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pDeviceColorant, L"pDeviceColorant", kWideFile, __LINE__)) {
        return;
    }
    CopyImage(&m_image.record, pDeviceColorant);
    if (pDeviceColorant->colorantName != nullptr) {
        m_colorantName = pDeviceColorant->colorantName;
    }
}

XTRM_DeviceColorant::XTRM_DeviceColorant(const XTRM_DeviceColorant& other) = default;

XTRM_DeviceColorant& XTRM_DeviceColorant::operator=(const XTRM_DeviceColorant& other) = default;

XTRM_DeviceColorant::~XTRM_DeviceColorant() = default;

void XTRM_DeviceColorant::CopyImage(t_JTDeviceColorant* pImage, const t_JTDeviceColorant* pSrc)
{
    CopyRecord(pImage, pSrc);
    std::free(pImage->colorantName);
    pImage->colorantName = nullptr;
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
