#include "XTRM/XTRM_Sheet.h"

#include <cstdlib>

#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_ByteStream.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Sheet";
const wchar_t kWideFile[] = L"XTRM_Sheet";
const char kWorkStyleKey[] = "QuvWS";
const char kCIP3Key[] = "HDAG_CIP3SheetData";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kSheet[] = {
    {"KVR_SheetIndex", Int, XTRM_Default(0.0)},
    {"KVR_PlacedObjectIndex", Int, XTRM_Default(1.0)},
    {"KVR_PlacedObjectTotal", Int, XTRM_Default(1.0)},
    {"KVR_ContentDimensions", Rect, XTRM_Default(1.0)},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Sheet::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kSheet); }

XTRM_Sheet::XTRM_Sheet(const t_JTSheet* pSheet) : XTRM_MediaParts(kFile, Keys()), m_pFront(kFile), m_pBack(kFile)
{
    if (!iXTRM_CheckRecord(pSheet, L"pSheet", kWideFile, __LINE__)) {
        return;
    }
    const t_JTSheet& record = *pSheet;
    CopyJTSheet(&m_image.record, &record);
    m_pFront.Read(record.front);
    m_pBack.Read(record.back);
    ReadMediaParts(record);
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kWorkStyleKey)) {
        m_workStyle = extension.GetName(kWorkStyleKey);
    }
    if (extension.Has(kCIP3Key)) {
        m_cip3SheetData = iXTRM_ReadStreamBytes(extension, kCIP3Key, kWideFile);
    }
    m_modified = true;
}

XTRM_Sheet::XTRM_Sheet(const XTRM_Sheet& other) = default;

XTRM_Sheet& XTRM_Sheet::operator=(const XTRM_Sheet& other) = default;

XTRM_Sheet::~XTRM_Sheet() = default;

void XTRM_ReleaseImage(t_JTSheet& record)
{
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTSheet{};
}

XTRM_Owned<XTRM_Surface>& XTRM_Sheet::Side(int side)
{
    return const_cast<XTRM_Owned<XTRM_Surface>&>(static_cast<const XTRM_Sheet*>(this)->Side(side));
}

const XTRM_Owned<XTRM_Surface>& XTRM_Sheet::Side(int side) const
{
    if (side == 0) {
        return m_pFront;
    }
    if (side == 1) {
        return m_pBack;
    }
    iXTRM_Failure::Fatal(kWideFile, __LINE__, L"Unexpected surface enum = " + iXTRM_Failure::Number(side));
}

bool XTRM_Sheet::HasSurface(int side) const { return (side == 0 || side == 1) && Side(side) != nullptr; }

XTRM_Surface* XTRM_Sheet::GetSurface(int side) const
{
    const XTRM_Owned<XTRM_Surface>& surface = Side(side);
    if (surface == nullptr) {
        DIAG_OnAssertFailure(L"HasSurface( side )", nullptr, kWideFile, __LINE__);
    }
    return surface.get();
}

void XTRM_Sheet::SetSurface(const XTRM_Surface& surface, int side) { Change(Side(side), surface); }

bool XTRM_Sheet::WriteTo(t_JTSheet* pSheet) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return false;
    }
    if (!iXTRM_CheckRecord(pSheet, L"pSheet", kWideFile, __LINE__)) {
        return false;
    }
    t_JTSheet& record = *pSheet;
    CopyJTSheet(&record, &m_image.record);
    iXTRM_WriteSubRecord(record.front, m_pFront.get(), JTFreeSurface, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.back, m_pBack.get(), JTFreeSurface, kFile, __LINE__);
    WriteMediaParts(record, kFile, __LINE__);
    XTRM_Extension extension(&record.extension);
    if (HasWorkStyle()) {
        extension.SetName(kWorkStyleKey, m_workStyle);
    }
    if (!m_cip3SheetData.empty()) {
        iXTRM_SetStreamBytes(extension, kCIP3Key, m_cip3SheetData, kFile, __LINE__);
    }
    m_registry.WriteAll(extension);
    return true;
}

void XTRM_Sheet::CopyJTSheet(t_JTSheet* pDest, const t_JTSheet* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    pDest->reserved1 = pSrc->reserved1;
    pDest->reserved2[0] = pSrc->reserved2[0];
    pDest->reserved2[1] = pSrc->reserved2[1];
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
