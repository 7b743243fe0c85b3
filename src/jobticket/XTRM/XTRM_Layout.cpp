#include "XTRM/XTRM_Layout.h"

#include <cstdlib>
#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Layout";
const wchar_t kWideFile[] = L"XTRM_Layout";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kLayout[] = {
    {"KVR_ImpositionPlanName", String},
    {"KVR_PageSetDescription", String},
    {"KVR_PageSetPrefix", String},
    {"KVR_IsPartialExport", Bool},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Layout::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kLayout); }

XTRM_Layout::XTRM_Layout(const t_JTLayout* pLayout)
    : XTRM_RegisteredKeys(kFile, Keys()), m_pFinishing(kFile), m_pColorantControl(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pLayout, L"pLayout", kWideFile, __LINE__)) {
        return;
    }
    const t_JTLayout& record = *pLayout;
    CopyRecord(&m_image.record, &record);
    m_registry.ReadAll(XTRM_Extension(const_cast<JTExtension*>(&record.extension)));
    m_pFinishing.Read(record.finishing);
    m_pColorantControl.Read(record.colorantControl);
    iXTRM_ReadRecords(m_signatures, record.signatures, record.signatureCount);
}

XTRM_Layout::XTRM_Layout(const XTRM_Layout& other) = default;

XTRM_Layout& XTRM_Layout::operator=(const XTRM_Layout& other) = default;

XTRM_Layout::~XTRM_Layout() = default;

void XTRM_Layout::AddSignature(const XTRM_Signature& signature) { Append(m_signatures, signature); }

void XTRM_Layout::ClearSignatures() { Clear(m_signatures); }

void XTRM_Layout::SetFinishing(const XTRM_Finishing& finishing) { Change(m_pFinishing, finishing); }

void XTRM_Layout::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_pColorantControl, colorantControl);
}

void XTRM_ReleaseImage(t_JTLayout& record)
{
    std::free(record.string1);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTLayout{};
}

void XTRM_Layout::WriteTo(t_JTLayout* pLayout) const
{
    if (!iXTRM_CheckRecord(pLayout, L"pLayout", kWideFile, __LINE__)) {
        return;
    }
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    t_JTLayout& record = *pLayout;
    CopyRecord(&record, &m_image.record);
    iXTRM_WriteRecords(record.signatures, record.signatureCount, m_signatures, JTFreeSignatureParts, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.finishing, m_pFinishing.get(), JTFreeFinishing, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_pColorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    m_registry.WriteAll(XTRM_Extension(&record.extension));
}

void XTRM_Layout::CopyRecord(t_JTLayout* pDest, const t_JTLayout* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved1, pSrc->reserved1, sizeof pDest->reserved1);
    iXTRM_CopyBytes(pDest->string1, pDest->string1Length, pSrc->string1, pSrc->string1Length);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
