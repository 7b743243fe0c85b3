#include "XTRM/XTRM_Trapping.h"

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Trapping";
const wchar_t kWideFile[] = L"XTRM_Trapping";

std::unique_ptr<XTRM_TrappingDetails> NewDetails(const XTRM_TrappingDetails& details)
{
    return std::unique_ptr<XTRM_TrappingDetails>(new (kFile, __LINE__) XTRM_TrappingDetails(details));
}

}  // namespace

XTRM_Trapping::XTRM_Trapping(const t_JTTrapping* pTrapping) : m_modified(true)
{
    if (!iXTRM_CheckRecord(pTrapping, L"pTrapping", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pTrapping);
    if (pTrapping->trappingDetails != nullptr) {
        m_pTrappingDetails = NewDetails(XTRM_TrappingDetails(pTrapping->trappingDetails));
    }
}

XTRM_Trapping::XTRM_Trapping(const XTRM_Trapping& other) { CopyMembers(other); }

XTRM_Trapping& XTRM_Trapping::operator=(const XTRM_Trapping& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_Trapping::~XTRM_Trapping() = default;

void XTRM_Trapping::CopyMembers(const XTRM_Trapping& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    m_pTrappingDetails = other.m_pTrappingDetails != nullptr ? NewDetails(*other.m_pTrappingDetails) : nullptr;
    m_modified = other.m_modified;
}

const XTRM_TrappingDetails* XTRM_Trapping::GetTrappingDetails() const
{
    iXTRM_CheckPresent(HasTrappingDetails(), L"HasTrappingDetails()", kWideFile, __LINE__);
    return m_pTrappingDetails.get();
}

void XTRM_Trapping::SetTrappingDetails(const XTRM_TrappingDetails& details)
{
    if (m_pTrappingDetails != nullptr) {
        *m_pTrappingDetails = details;
    } else {
        m_pTrappingDetails = NewDetails(details);
    }
    m_modified = true;
}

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
