#include "XTRM/XTRM_Surface.h"

#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_ByteStream.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Surface";
const wchar_t kWideFile[] = L"XTRM_Surface";
const char kCIP3Key[] = "HDAG_CIP3SurfaceData";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kSurface[] = {
    {"KVR_VeskImagingMode", Int, XTRM_Default(0.0)},
    Floats("KVR_HaldoBreskaScreenRuling", 4),
    Floats("KVR_HaldoBreskaScreenAngle", 4),
    {"QuvPS", Rect},
    {"KVR_PS3FileName", Name},
    {"KVR_DunmirePreviewFileArray", PathArray},
    {"KVR_DunmireImageWidthInPoints", Float},
    {"KVR_DunmireImageHeightInPoints", Float},
    {"KVR_SurfaceElementId", Int},
    {"KVR_PageElementIds", IntArray},
    {"KVR_SeparationElementIds", IntArray},
    {"KVR_PlateIds", StringArray},
    {"KVR_GeneratedFileNames", StringArray},
    {"KVR_VersionsToOutput", StringArray},
    {"KVR_AlternateVersionName", String},
    Sub<XTRM_SeparationInfoArray>("KVR_SeparationInfoArray"),
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Surface::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kSurface); }

XTRM_Surface::XTRM_Surface(const t_JTSurface* pSurface) : XTRM_RegisteredKeys(kFile, Keys()), m_pColorantControl(kFile)
{
    if (!iXTRM_CheckRecord(pSurface, L"pSurface", kWideFile, __LINE__)) {
        return;
    }
    const t_JTSurface& record = *pSurface;
    CopyJTSurface(&m_image.record, &record);
    m_pColorantControl.Read(record.colorantControl);
    iXTRM_ReadRecords(m_placedObjects, record.placedObjects, record.placedObjectCount);
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kCIP3Key)) {
        m_cip3SurfaceData = iXTRM_ReadStreamBytes(extension, kCIP3Key, kWideFile);
    }
    m_modified = true;
}

XTRM_Surface::XTRM_Surface(const XTRM_Surface& other) = default;

XTRM_Surface& XTRM_Surface::operator=(const XTRM_Surface& other) = default;

XTRM_Surface::~XTRM_Surface() = default;

void XTRM_Surface::AddPlacedObject(const XTRM_PlacedObject& placedObject) { Append(m_placedObjects, placedObject); }

void XTRM_Surface::ClearPlacedObjects() { Clear(m_placedObjects); }

void XTRM_Surface::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_pColorantControl, colorantControl);
}

bool XTRM_Surface::WriteTo(t_JTSurface* pSurface) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return false;
    }
    if (!iXTRM_CheckRecord(pSurface, L"pSurface", kWideFile, __LINE__)) {
        return false;
    }
    t_JTSurface& record = *pSurface;
    CopyJTSurface(&record, &m_image.record);
    iXTRM_WriteRecords(record.placedObjects, record.placedObjectCount, m_placedObjects, JTFreePlacedObjectParts, kFile,
                       __LINE__);
    iXTRM_WriteSubRecord(record.colorantControl, m_pColorantControl.get(), JTFreeColorantControl, kFile, __LINE__);
    XTRM_Extension extension(&record.extension);
    if (!m_cip3SurfaceData.empty()) {
        iXTRM_SetStreamBytes(extension, kCIP3Key, m_cip3SurfaceData, kFile, __LINE__);
    }
    m_registry.WriteAll(extension);
    return true;
}

void XTRM_Surface::CopyJTSurface(t_JTSurface* pDest, const t_JTSurface* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
