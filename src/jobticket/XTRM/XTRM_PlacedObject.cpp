#include "XTRM/XTRM_PlacedObject.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_Matrix.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "diag/DIAG_Assert.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_PlacedObject";
const wchar_t kWideFile[] = L"XTRM_PlacedObject";
const size_t kCTMSize = 6 * sizeof(float);
const char kMediaBoxKey[] = "KVR_PageMediaBox";

// Frees a record's clip paths and leaves none.
void FreeClipPath(t_JTPlacedObject& record)
{
    if (record.sourceClipPathCnt > 0) {
        if (record.sourceClipPath == nullptr) {
            DIAG_OnAssertFailure(L"pDest->sourceClipPath != 0", nullptr, kWideFile, __LINE__);
        }
        if (record.sourceClipPathArrayCnts == nullptr) {
            DIAG_OnAssertFailure(L"pDest->sourceClipPathArrayCnts != 0", nullptr, kWideFile, __LINE__);
        }
    }
    if (record.sourceClipPath != nullptr) {
        for (int32_t i = 0; i < record.sourceClipPathCnt; ++i) {
            std::free(record.sourceClipPath[i]);
        }
    }
    std::free(record.sourceClipPath);
    std::free(record.sourceClipPathArrayCnts);
    record.sourceClipPath = nullptr;
    record.sourceClipPathArrayCnts = nullptr;
    record.sourceClipPathCnt = 0;
}

// The source's clip paths into a destination that has none. The count is
// set last, once every array exists, so a failed allocation leaves a
// record the next release can walk.
void CopyClipPath(t_JTPlacedObject& dest, const t_JTPlacedObject& src)
{
    if (src.sourceClipPathCnt <= 0) {
        return;
    }
    if (src.sourceClipPath == nullptr || src.sourceClipPathArrayCnts == nullptr) {
        DIAG_OnAssertFailure(L"pSrc->sourceClipPath != 0 && pSrc->sourceClipPathArrayCnts != 0", nullptr, kWideFile,
                             __LINE__);
        return;
    }
    size_t count = static_cast<size_t>(src.sourceClipPathCnt);
    auto* counts = static_cast<int32_t*>(COMN_Calloc(count, sizeof(int32_t), kFile, __LINE__));
    auto* paths = static_cast<float**>(COMN_Calloc(count, sizeof(float*), kFile, __LINE__));
    dest.sourceClipPathArrayCnts = counts;
    dest.sourceClipPath = paths;
    for (size_t i = 0; i < count; ++i) {
        int32_t floats =
            src.sourceClipPath[i] != nullptr && src.sourceClipPathArrayCnts[i] > 0 ? src.sourceClipPathArrayCnts[i] : 0;
        if (floats > 0) {
            paths[i] = static_cast<float*>(COMN_Malloc(static_cast<size_t>(floats) * sizeof(float), kFile, __LINE__));
            std::memcpy(paths[i], src.sourceClipPath[i], static_cast<size_t>(floats) * sizeof(float));
        }
        counts[i] = floats;
        // Each array counts once it exists.
        dest.sourceClipPathCnt = static_cast<int32_t>(i + 1);
    }
}

void CopyCTM(float*& dest, const float* src)
{
    if (src == nullptr) {
        std::free(dest);
        dest = nullptr;
        return;
    }
    dest = static_cast<float*>(COMN_Realloc(dest, kCTMSize, kFile, __LINE__));
    std::memcpy(dest, src, kCTMSize);
}

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kPlacedObject[] = {
    {"KVR_PageSetDescription", String},
    {"KVR_PageSetPrefix", String},
    {"KVR_PageName", String},
    {"KVR_PagePositionNumber", Int},
    {"QuvTB", Rect},
    {"QuvTB1", Rect},
    {kMediaBoxKey, Rect},
    {"KVR_PoSpeTrimBox", Rect},
    Sub<XTRM_ExtraGeometryArray>("KVR_PoExtraGeometry"),
    {"KVR_PageOffset", Size, XTRM_Default(0.0)},
    {"KVR_PageTrimSize", Size},
    {"KVR_PageScalingFactor", Size, XTRM_Default(1.0)},
    {"KVR_PageOrientation", Int, XTRM_Default(0.0)},
    Sub<XTRM_PlacedObjectExtras>("KVR_PlacedObjectExtras"),
    {"KVR_PoJTKTPageLayerIndex", Int, XTRM_Default(-1.0)},
    {"KVR_Calibrate", Bool, True},
    {"KVR_DocOrdinal", Int},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_PlacedObject::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kPlacedObject); }

void XTRM_PlacedObject::Initialise()
{
    m_image.record.ctm = static_cast<float*>(COMN_Malloc(kCTMSize, kFile, __LINE__));
    SetCTM(XTRM_Matrix());
}

XTRM_PlacedObject::XTRM_PlacedObject(const t_JTPlacedObject* pPlacedObject) : XTRM_RegisteredKeys(kFile, Keys())
{
    Initialise();
    if (!iXTRM_CheckRecord(pPlacedObject, L"pPlacedObject", kWideFile, __LINE__)) {
        return;
    }
    CopyJTPlacedObject(&m_image.record, pPlacedObject);
    m_registry.ReadAll(XTRM_Extension(const_cast<JTExtension*>(&pPlacedObject->extension)));
    m_modified = true;
}

XTRM_PlacedObject::XTRM_PlacedObject(const XTRM_PlacedObject& other) = default;

XTRM_PlacedObject& XTRM_PlacedObject::operator=(const XTRM_PlacedObject& other) = default;

XTRM_PlacedObject::~XTRM_PlacedObject() = default;

void XTRM_ReleaseImage(t_JTPlacedObject& record)
{
    std::free(record.ctm);
    std::free(record.block);
    FreeClipPath(record);
    XTRM_ReleaseExtension(record.extension);
    record = t_JTPlacedObject{};
}

void XTRM_PlacedObject::SetCTM(const XTRM_Matrix& matrix)
{
    XTRM_Matrix ctm = matrix;
    const auto& mediaBox = m_entries.GetEntry<XTRM_ExtensionRect>(kMediaBoxKey);
    if (mediaBox.HasValue()) {
        double x = mediaBox.GetElement(0);
        double y = mediaBox.GetElement(1);
        if (std::floor(x + 0.5) != 0 || std::floor(y + 0.5) != 0) {
            ctm.Translate(x, y);
        }
    }
    float*& stored = m_image.record.ctm;
    if (stored == nullptr) {
        stored = static_cast<float*>(COMN_Malloc(kCTMSize, kFile, __LINE__));
    }
    stored[0] = static_cast<float>(ctm.GetA());
    stored[1] = static_cast<float>(ctm.GetB());
    stored[2] = static_cast<float>(ctm.GetC());
    stored[3] = static_cast<float>(ctm.GetD());
    stored[4] = static_cast<float>(ctm.GetTx());
    stored[5] = static_cast<float>(ctm.GetTy());
    m_modified = true;
}

bool XTRM_PlacedObject::WriteTo(t_JTPlacedObject* pPlacedObject) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return false;
    }
    if (!iXTRM_CheckRecord(pPlacedObject, L"pPlacedObject", kWideFile, __LINE__)) {
        return false;
    }
    CopyJTPlacedObject(pPlacedObject, &m_image.record);
    m_registry.WriteAll(XTRM_Extension(&pPlacedObject->extension));
    return true;
}

void XTRM_PlacedObject::CopyJTPlacedObject(t_JTPlacedObject* pDest, const t_JTPlacedObject* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved2, pSrc->reserved2, sizeof pDest->reserved2);
    CopyCTM(pDest->ctm, pSrc->ctm);
    iXTRM_CopyBlock(pDest->block, pSrc->block, kFile, __LINE__);
    FreeClipPath(*pDest);
    CopyClipPath(*pDest, *pSrc);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
