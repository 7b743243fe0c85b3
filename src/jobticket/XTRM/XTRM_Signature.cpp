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
    {"KVR_DistortionProfilePath", Path}, {"HDAG_NumberOfTiles", Int},     {"QuvDIGSignature", Int},
    {"KVR_WasExported", Bool},           {"KVR_SignatureElementId", Int},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Signature::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kSignature); }

XTRM_Signature::XTRM_Signature(const t_JTSignature* pSignature) : m_entries(Keys(), m_registry)
{
    if (!iXTRM_CheckRecord(pSignature, L"pSignature", kWideFile, __LINE__)) {
        return;
    }
    const t_JTSignature& record = *pSignature;
    CopyJTSignature(&m_image.record, &record);
    iXTRM_ReadRecords(m_sheets, record.sheets, record.sheetCount);
    iXTRM_ReadRecords(m_finishingSteps, record.finishing, record.finishingCount);
    iXTRM_ReadOwned(m_pMediaSource, record.mediaSource, kFile, __LINE__);
    iXTRM_ReadOwned(m_pMediaUsage, record.mediaUsage, kFile, __LINE__);
    iXTRM_ReadOwned(m_pColorantControl, record.colorantControl, kFile, __LINE__);
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    if (extension.Has(kSignatureIndexKey)) {
        m_signatureIndex = extension.GetInt(kSignatureIndexKey);
        m_hasSignatureIndex = true;
    }
    m_registry.ReadAll(extension);
    m_hasData = true;
}

XTRM_Signature::XTRM_Signature(const XTRM_Signature& other) : m_entries(Keys(), m_registry) { CopyMembers(other); }

XTRM_Signature& XTRM_Signature::operator=(const XTRM_Signature& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    m_sheets.clear();
    m_finishingSteps.clear();
    CopyMembers(other);
    return *this;
}

XTRM_Signature::~XTRM_Signature() = default;

void XTRM_Signature::CopyMembers(const XTRM_Signature& other)
{
    CopyJTSignature(&m_image.record, &other.m_image.record);
    m_registry.CopyFrom(other.m_registry);
    iXTRM_CopyOwned(m_pMediaSource, other.m_pMediaSource, kFile, __LINE__);
    iXTRM_CopyOwned(m_pMediaUsage, other.m_pMediaUsage, kFile, __LINE__);
    iXTRM_CopyOwned(m_pColorantControl, other.m_pColorantControl, kFile, __LINE__);
    m_sheets = other.m_sheets;
    m_finishingSteps = other.m_finishingSteps;
    m_signatureIndex = other.m_signatureIndex;
    m_hasSignatureIndex = other.m_hasSignatureIndex;
    m_hasData = other.m_hasData;
}

void XTRM_ReleaseImage(t_JTSignature& record)
{
    std::free(record.string1);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTSignature{};
}

XTRM_Sheet* XTRM_Signature::GetSheet(size_t iIndex)
{
    if (!iXTRM_CheckIndex(iIndex, m_sheets.size(), L"iIndex < GetNumSheets()", kWideFile, __LINE__)) {
        return nullptr;
    }
    return &m_sheets[iIndex];
}

void XTRM_Signature::AddSheet(const XTRM_Sheet& sheet)
{
    m_sheets.push_back(sheet);
    m_hasData = true;
}

void XTRM_Signature::ClearSheets()
{
    m_sheets.clear();
    m_hasData = true;
}

XTRM_Finishing* XTRM_Signature::GetFinishingStep(size_t iIndex)
{
    if (!iXTRM_CheckIndex(iIndex, m_finishingSteps.size(), L"iIndex < GetNumFinishingSteps()", kWideFile, __LINE__)) {
        return nullptr;
    }
    return &m_finishingSteps[iIndex];
}

void XTRM_Signature::AddFinishingStep(const XTRM_Finishing& finishing)
{
    m_finishingSteps.push_back(finishing);
    m_hasData = true;
}

void XTRM_Signature::ClearFinishingSteps()
{
    m_finishingSteps.clear();
    m_hasData = true;
}

XTRM_MediaSource* XTRM_Signature::GetMediaSource() const
{
    iXTRM_CheckPresent(HasMediaSource(), L"HasMediaSource()", kWideFile, __LINE__);
    return m_pMediaSource.get();
}

void XTRM_Signature::SetMediaSource(const XTRM_MediaSource& mediaSource)
{
    iXTRM_SetOwned(m_pMediaSource, mediaSource, kFile, __LINE__);
    m_hasData = true;
}

XTRM_MediaUsage* XTRM_Signature::GetMediaUsage() const
{
    iXTRM_CheckPresent(HasMediaUsage(), L"HasMediaUsage()", kWideFile, __LINE__);
    return m_pMediaUsage.get();
}

void XTRM_Signature::SetMediaUsage(const XTRM_MediaUsage& mediaUsage)
{
    iXTRM_SetOwned(m_pMediaUsage, mediaUsage, kFile, __LINE__);
    m_hasData = true;
}

XTRM_ColorantControl* XTRM_Signature::GetColorantControl() const
{
    iXTRM_CheckPresent(HasColorantControl(), L"HasColorantControl()", kWideFile, __LINE__);
    return m_pColorantControl.get();
}

void XTRM_Signature::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    iXTRM_SetOwned(m_pColorantControl, colorantControl, kFile, __LINE__);
    m_hasData = true;
}

int32_t XTRM_Signature::GetSignatureIndex() const
{
    iXTRM_CheckPresent(HasSignatureIndex(), L"HasSignatureIndex()", kWideFile, __LINE__);
    return m_signatureIndex;
}

void XTRM_Signature::SetSignatureIndex(int32_t index)
{
    m_signatureIndex = index;
    m_hasSignatureIndex = true;
    m_hasData = true;
}

void XTRM_Signature::WriteTo(t_JTSignature* pSignature) const
{
    if (!m_hasData && !m_registry.HasAnyValue()) {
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
    iXTRM_WriteSubRecord(record.mediaSource, m_pMediaSource.get(), JTFreeMediaSource, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.mediaUsage, m_pMediaUsage.get(), JTFreeMediaUsage, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_pColorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    if (m_hasSignatureIndex) {
        extension.SetInt(kSignatureIndexKey, m_signatureIndex);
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
