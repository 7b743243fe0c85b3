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

XTRM_Sheet::XTRM_Sheet(const t_JTSheet* pSheet) : m_entries(Keys(), m_registry)
{
    if (!iXTRM_CheckRecord(pSheet, L"pSheet", kWideFile, __LINE__)) {
        return;
    }
    const t_JTSheet& record = *pSheet;
    CopyJTSheet(&m_image.record, &record);
    iXTRM_ReadOwned(m_pFront, record.front, kFile, __LINE__);
    iXTRM_ReadOwned(m_pBack, record.back, kFile, __LINE__);
    iXTRM_ReadOwned(m_pMediaSource, record.mediaSource, kFile, __LINE__);
    iXTRM_ReadOwned(m_pMediaUsage, record.mediaUsage, kFile, __LINE__);
    iXTRM_ReadOwned(m_pColorantControl, record.colorantControl, kFile, __LINE__);
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kWorkStyleKey)) {
        m_workStyle = extension.GetName(kWorkStyleKey);
    }
    if (extension.Has(kCIP3Key)) {
        m_cip3SheetData = iXTRM_ReadStreamBytes(extension, kCIP3Key, kWideFile);
    }
    m_hasData = true;
}

XTRM_Sheet::XTRM_Sheet(const XTRM_Sheet& other) : m_entries(Keys(), m_registry) { CopyMembers(other); }

XTRM_Sheet& XTRM_Sheet::operator=(const XTRM_Sheet& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_Sheet::~XTRM_Sheet() = default;

void XTRM_Sheet::CopyMembers(const XTRM_Sheet& other)
{
    CopyJTSheet(&m_image.record, &other.m_image.record);
    m_registry.CopyFrom(other.m_registry);
    iXTRM_CopyOwned(m_pFront, other.m_pFront, kFile, __LINE__);
    iXTRM_CopyOwned(m_pBack, other.m_pBack, kFile, __LINE__);
    iXTRM_CopyOwned(m_pMediaSource, other.m_pMediaSource, kFile, __LINE__);
    iXTRM_CopyOwned(m_pMediaUsage, other.m_pMediaUsage, kFile, __LINE__);
    iXTRM_CopyOwned(m_pColorantControl, other.m_pColorantControl, kFile, __LINE__);
    m_workStyle = other.m_workStyle;
    m_cip3SheetData = other.m_cip3SheetData;
    m_hasData = other.m_hasData;
}

void XTRM_ReleaseImage(t_JTSheet& record)
{
    std::free(record.block);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTSheet{};
}

std::unique_ptr<XTRM_Surface>& XTRM_Sheet::Side(int side)
{
    return const_cast<std::unique_ptr<XTRM_Surface>&>(static_cast<const XTRM_Sheet*>(this)->Side(side));
}

const std::unique_ptr<XTRM_Surface>& XTRM_Sheet::Side(int side) const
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
    const std::unique_ptr<XTRM_Surface>& surface = Side(side);
    if (surface == nullptr) {
        DIAG_OnAssertFailure(L"HasSurface( side )", nullptr, kWideFile, __LINE__);
    }
    return surface.get();
}

void XTRM_Sheet::SetSurface(const XTRM_Surface& surface, int side)
{
    iXTRM_SetOwned(Side(side), surface, kFile, __LINE__);
    m_hasData = true;
}

XTRM_MediaSource* XTRM_Sheet::GetMediaSource() const
{
    iXTRM_CheckPresent(HasMediaSource(), L"HasMediaSource()", kWideFile, __LINE__);
    return m_pMediaSource.get();
}

void XTRM_Sheet::SetMediaSource(const XTRM_MediaSource& mediaSource)
{
    iXTRM_SetOwned(m_pMediaSource, mediaSource, kFile, __LINE__);
    m_hasData = true;
}

XTRM_MediaUsage* XTRM_Sheet::GetMediaUsage() const
{
    iXTRM_CheckPresent(HasMediaUsage(), L"HasMediaUsage()", kWideFile, __LINE__);
    return m_pMediaUsage.get();
}

void XTRM_Sheet::SetMediaUsage(const XTRM_MediaUsage& mediaUsage)
{
    iXTRM_SetOwned(m_pMediaUsage, mediaUsage, kFile, __LINE__);
    m_hasData = true;
}

XTRM_ColorantControl* XTRM_Sheet::GetColorantControl() const
{
    iXTRM_CheckPresent(HasColorantControl(), L"HasColorantControl()", kWideFile, __LINE__);
    return m_pColorantControl.get();
}

void XTRM_Sheet::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    iXTRM_SetOwned(m_pColorantControl, colorantControl, kFile, __LINE__);
    m_hasData = true;
}

RWCString XTRM_Sheet::GetWorkStyle() const
{
    iXTRM_CheckPresent(HasWorkStyle(), L"HasWorkStyle()", kWideFile, __LINE__);
    return m_workStyle;
}

void XTRM_Sheet::SetWorkStyle(const RWCString& workStyle)
{
    m_workStyle = workStyle;
    m_hasData = true;
}

void XTRM_Sheet::SetCIP3SheetData(const std::string& data)
{
    m_cip3SheetData = data;
    m_hasData = true;
}

bool XTRM_Sheet::WriteTo(t_JTSheet* pSheet) const
{
    if (!m_hasData && !m_registry.HasAnyValue()) {
        return false;
    }
    if (!iXTRM_CheckRecord(pSheet, L"pSheet", kWideFile, __LINE__)) {
        return false;
    }
    t_JTSheet& record = *pSheet;
    CopyJTSheet(&record, &m_image.record);
    iXTRM_WriteSubRecord(record.front, m_pFront.get(), JTFreeSurface, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.back, m_pBack.get(), JTFreeSurface, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.mediaSource, m_pMediaSource.get(), JTFreeMediaSource, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.mediaUsage, m_pMediaUsage.get(), JTFreeMediaUsage, kFile, __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_pColorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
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
