#include "XTRM/XTRM_MediaUsage.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_MediaUsage";
const wchar_t kWideFile[] = L"XTRM_MediaUsage";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kMediaUsage[] = {
    {"KVR_Punches", String},          {"KVR_PunchesArray", StringArray},
    {"KVR_ManualBypassPolicy", Bool}, {"KVR_MultiplePlateUnload", String},
    {"KVR_LoadPolicy", Bool},         {"KVR_UnloadPolicy", Bool},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_MediaUsage::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kMediaUsage); }

XTRM_MediaUsage::XTRM_MediaUsage(const t_JTMediaUsage* pMediaUsage) : XTRM_RegisteredKeys(kFile, Keys())
{
    if (!iXTRM_CheckRecord(pMediaUsage, L"pMediaUsage", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pMediaUsage);
    m_registry.ReadAll(XTRM_Extension(const_cast<JTExtension*>(&pMediaUsage->extension)));
    m_modified = true;
}

XTRM_MediaUsage::XTRM_MediaUsage(const XTRM_MediaUsage& other) = default;

XTRM_MediaUsage& XTRM_MediaUsage::operator=(const XTRM_MediaUsage& other) = default;

XTRM_MediaUsage::~XTRM_MediaUsage() = default;

void XTRM_MediaUsage::WriteTo(t_JTMediaUsage* pMediaUsage) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pMediaUsage, L"pMediaUsage", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pMediaUsage, &m_image.record);
    m_registry.WriteAll(XTRM_Extension(&pMediaUsage->extension));
}

void XTRM_MediaUsage::CopyRecord(t_JTMediaUsage* pDest, const t_JTMediaUsage* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
