#include "XTRM/XTRM_Signature.h"

#include <cstdlib>
#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Signature";
const wchar_t kWideFile[] = L"XTRM_Signature";
const char kSignatureIndexKey[] = "KVR_SignatureIndex";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kSignature[] = {
    {"KVR_DistortionProfilePath", Path}, {"HDAG_NumberOfTiles", Int},      {"QuvDIGSignature", Int},
    {"KVR_WasExported", Bool},           {"KVR_SignatureElementId", Int},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Signature::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kSignature); }

XTRM_Signature::XTRM_Signature(const t_JTSignature* pSignature) : XTRM_MediaParts(kFile, Keys())
{
    if (!iXTRM_CheckRecord(pSignature, L"pSignature", kWideFile, __LINE__)) {
        return;
    }
    const t_JTSignature& record = *pSignature;
    CopyJTSignature(&m_image.record, &record);
    iXTRM_ReadRecords(m_sheets, record.sheets, record.sheetCount);
    iXTRM_ReadRecords(m_finishingSteps, record.finishing, record.finishingCount);
    ReadMediaParts(record);
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    if (extension.Has(kSignatureIndexKey)) {
        m_signatureIndex = extension.GetInt(kSignatureIndexKey);
    }
    m_registry.ReadAll(extension);
    m_modified = true;
}

XTRM_Signature::XTRM_Signature(const XTRM_Signature& other) = default;

XTRM_Signature& XTRM_Signature::operator=(const XTRM_Signature& other) = default;

XTRM_Signature::~XTRM_Signature() = default;

void XTRM_Signature::AddSheet(const XTRM_Sheet& sheet) { Append(m_sheets, sheet); }

void XTRM_Signature::ClearSheets() { Clear(m_sheets); }

void XTRM_Signature::AddFinishingStep(const XTRM_Finishing& finishing) { Append(m_finishingSteps, finishing); }

void XTRM_Signature::ClearFinishingSteps() { Clear(m_finishingSteps); }

void XTRM_ReleaseImage(t_JTSignature& record)
{
    std::free(record.string1);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTSignature{};
}

void XTRM_Signature::WriteTo(t_JTSignature* pSignature) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pSignature, L"pSignature", kWideFile, __LINE__)) {
        return;
    }
    t_JTSignature& record = *pSignature;
    CopyJTSignature(&record, &m_image.record);
    iXTRM_WriteRecords(record.sheets, record.sheetCount, m_sheets, JTFreeSheetParts, kFile, __LINE__);
    iXTRM_WriteRecords(record.finishing, record.finishingCount, m_finishingSteps, JTFreeFinishingParts, kFile,
                       __LINE__);
    WriteMediaParts(record, kFile, __LINE__);
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    if (m_signatureIndex.has_value()) {
        extension.SetInt(kSignatureIndexKey, *m_signatureIndex);
    }
}

void XTRM_Signature::CopyJTSignature(t_JTSignature* pDest, const t_JTSignature* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved1, pSrc->reserved1, sizeof pDest->reserved1);
    iXTRM_CopyBytes(pDest->string1, pDest->string1Length, pSrc->string1, pSrc->string1Length);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
