#include "XTRM/XTRM_Rendering.h"

#include <cstdlib>
#include <cstring>

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_Rendering";
const wchar_t kWideFile[] = L"XTRM_Rendering";

void ReleaseObject(JTExtension*& object)
{
    if (object == nullptr) {
        return;
    }
    XTRM_ReleaseExtension(*object);
    std::free(object);
    object = nullptr;
}

void CopyObject(JTExtension*& dest, const JTExtension* src)
{
    if (src == nullptr) {
        ReleaseObject(dest);
        return;
    }
    if (dest == nullptr) {
        dest = static_cast<JTExtension*>(COMN_Calloc(1, sizeof(JTExtension), kFile, __LINE__));
    }
    XTRM_CopyExtension(dest, src);
}

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kRendering[] = {
    {"KVR_ThumbJpegQuality", Int, XTRM_Default(100.0)},
    {"KVR_Seamless", Bool, False},
    {"KVR_VMR_Enabled", Bool, False},
    {"KVR_VMR_Resolution", Float, XTRM_Default(0.0)},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_Rendering::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kRendering); }

XTRM_Rendering::XTRM_Rendering(const t_JTRendering* pRendering) : XTRM_RegisteredKeys(kFile, Keys())
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pRendering, L"pRendering", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pRendering);
    m_registry.ReadAll(XTRM_Extension(const_cast<JTExtension*>(&pRendering->extension)));
}

XTRM_Rendering::XTRM_Rendering(const XTRM_Rendering& other) = default;

XTRM_Rendering& XTRM_Rendering::operator=(const XTRM_Rendering& other) = default;

XTRM_Rendering::~XTRM_Rendering() = default;

void XTRM_ReleaseImage(t_JTRendering& record)
{
    XTRM_Rendering::ReleaseParts(record);
    record = t_JTRendering{};
}

void XTRM_Rendering::ReleaseParts(t_JTRendering& record)
{
    ReleaseObject(record.object1);
    ReleaseObject(record.object2);
    ReleaseObject(record.object3);
    std::free(record.block);
    record.block = nullptr;
    XTRM_ReleaseExtension(record.extension);
}

void XTRM_Rendering::WriteTo(t_JTRendering* pRendering) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pRendering, L"pRendering", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pRendering, &m_image.record);
    m_registry.WriteAll(XTRM_Extension(&pRendering->extension));
}

void XTRM_Rendering::CopyRecord(t_JTRendering* pDest, const t_JTRendering* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    CopyObject(pDest->object1, pSrc->object1);
    CopyObject(pDest->object2, pSrc->object2);
    CopyObject(pDest->object3, pSrc->object3);
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    std::memcpy(pDest->reserved1, pSrc->reserved1, sizeof pDest->reserved1);
    pDest->reserved2 = pSrc->reserved2;
    std::memcpy(pDest->reserved3, pSrc->reserved3, sizeof pDest->reserved3);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
