#include "XTRM/XTRM_Trapping.h"

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Trapping";
const wchar_t kWideFile[] = L"XTRM_Trapping";

}  // namespace

XTRM_Trapping::XTRM_Trapping(const t_JTTrapping* pTrapping) : XTRM_Element(kFile), m_pTrappingDetails(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pTrapping, L"pTrapping", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pTrapping);
    m_pTrappingDetails.Read(pTrapping->trappingDetails);
}

XTRM_Trapping::XTRM_Trapping(const XTRM_Trapping& other) = default;

XTRM_Trapping& XTRM_Trapping::operator=(const XTRM_Trapping& other) = default;

XTRM_Trapping::~XTRM_Trapping() = default;

void XTRM_Trapping::SetTrappingDetails(const XTRM_TrappingDetails& details) { Change(m_pTrappingDetails, details); }

void XTRM_Trapping::WriteTo(t_JTTrapping* pTrapping) const
{
    if (!m_modified || !iXTRM_CheckRecord(pTrapping, L"pTrapping", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pTrapping, &m_image.record);
    iXTRM_WriteSubRecord(pTrapping->trappingDetails, m_pTrappingDetails.get(), JTFreeTrappingDetails, kFile,
                         __LINE__);
}

void XTRM_Trapping::CopyRecord(t_JTTrapping* pDest, const t_JTTrapping* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->reserved = pSrc->reserved;
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
