#include "XTRM/XTRM_PageRange.h"

#include <cstdlib>

#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_PageRange";
const wchar_t kWideFile[] = L"XTRM_PageRange";

}  // namespace

XTRM_PageRange::XTRM_PageRange(const t_JTPageRange* pPageRange)
    : XTRM_Element(kFile), m_pColorantControl(kFile), m_pRendering(kFile)
{
    if (!iXTRM_CheckRecord(pPageRange, L"pPageRange", kWideFile, __LINE__)) {
        return;
    }
    CopyJTPageRange(&m_image.record, pPageRange);
    m_pColorantControl.Read(pPageRange->colorantControl);
    m_pRendering.Read(pPageRange->rendering);
    m_modified = true;
}

XTRM_PageRange::XTRM_PageRange(const XTRM_PageRange& other) = default;

XTRM_PageRange& XTRM_PageRange::operator=(const XTRM_PageRange& other) = default;

XTRM_PageRange::~XTRM_PageRange() = default;

void XTRM_PageRange::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_pColorantControl, colorantControl);
}

void XTRM_PageRange::SetRendering(const XTRM_Rendering& rendering) { Change(m_pRendering, rendering); }

void XTRM_ReleaseImage(t_JTPageRange& record)
{
    std::free(record.block1);
    std::free(record.block2);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTPageRange{};
}

int32_t XTRM_PageRange::GetJTFile() const
{
    const t_JTPageRange& record = m_image.record;
    if (record.jTFileKnown != 1) {
        RWWString text = L"this->jTFileKnown == 1, int this->jTFileKnown = (" +
                         iXTRM_Failure::Number(record.jTFileKnown) + L"), int this->jTFile = (" +
                         iXTRM_Failure::Number(record.jTFile) + L")";
        DIAG_OnAssertFailure(text.data(), nullptr, kWideFile, __LINE__);
    }
    return record.jTFile;
}

void XTRM_PageRange::WriteTo(t_JTPageRange* pPageRange) const
{
    if (!m_modified || !iXTRM_CheckRecord(pPageRange, L"pPageRange", kWideFile, __LINE__)) {
        return;
    }
    CopyJTPageRange(pPageRange, &m_image.record);
    iXTRM_WriteSubRecord(pPageRange->colorantControl, m_pColorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    iXTRM_WriteSubRecord(pPageRange->rendering, m_pRendering.get(), JTFreeRendering, kFile, __LINE__);
}

void XTRM_PageRange::CopyJTPageRange(t_JTPageRange* pDest, const t_JTPageRange* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->reserved2[0] = pSrc->reserved2[0];
    pDest->reserved2[1] = pSrc->reserved2[1];
    pDest->jTFile = pSrc->jTFile;
    if (pSrc->jTFileKnown == 0) {
        DIAG_LogMessage warning('W', nullptr, kWideFile, __LINE__);
        warning.stream() << L"Copying a PageRange structure that doesn't have a jTFile field defined.";
        warning.log();
    }
    pDest->jTFileKnown = pSrc->jTFileKnown;
    iXTRM_CopyBlock(pDest->block1, pSrc->block1, kFile, __LINE__);
    iXTRM_CopyBlock(pDest->block2, pSrc->block2, kFile, __LINE__);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
