#include "XTRM/XTRM_PlaneOrder.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_PlaneOrder";
const wchar_t kWideFile[] = L"XTRM_PlaneOrder";

}  // namespace

XTRM_PlaneOrder::XTRM_PlaneOrder(const t_JTPlaneOrder* pPlaneOrder) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pPlaneOrder, L"pPlaneOrder", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pPlaneOrder);
    size_t count = iXTRM_Count(pPlaneOrder->planes, pPlaneOrder->planeCount);
    m_planes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        if (pPlaneOrder->planes[i] == nullptr) {
            RWWString text = iXTRM_ComparisonText(L"pPlaneOrder->planes[i] != 0",
                                                  {L"char*", L"pPlaneOrder->planes[i]", L"0"}, {L"int", L"0", L"0"});
            DIAG_OnAssertFailure(text.data(), nullptr, kWideFile, __LINE__);
            continue;
        }
        m_planes.emplace_back(pPlaneOrder->planes[i]);
    }
}

XTRM_PlaneOrder::XTRM_PlaneOrder(const XTRM_PlaneOrder& other) = default;

XTRM_PlaneOrder& XTRM_PlaneOrder::operator=(const XTRM_PlaneOrder& other) = default;

XTRM_PlaneOrder::~XTRM_PlaneOrder() = default;

void XTRM_PlaneOrder::AddColorantPlane(const RWCString& plane) { Append(m_planes, plane); }

void XTRM_PlaneOrder::ClearColorantPlanes() { Clear(m_planes); }

void XTRM_PlaneOrder::WriteTo(t_JTPlaneOrder* pPlaneOrder) const
{
    if (!m_modified || !iXTRM_CheckRecord(pPlaneOrder, L"pPlaneOrder", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pPlaneOrder, &m_image.record);
    iXTRM_WriteNames(pPlaneOrder->planes, pPlaneOrder->planeCount, m_planes, kFile, __LINE__);
    if (pPlaneOrder->planeCount == 0) {
        DIAG_LogMessage warning('W', nullptr, kWideFile, __LINE__);
        warning.stream() << L"The required planes attribute of this JTPlaneOrder is empty.";
        warning.log();
    }
}

void XTRM_PlaneOrder::CopyRecord(t_JTPlaneOrder* pDest, const t_JTPlaneOrder* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
