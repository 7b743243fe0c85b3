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

XTRM_PlaneOrder::XTRM_PlaneOrder(const t_JTPlaneOrder* pPlaneOrder) : m_modified(true)
{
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

XTRM_PlaneOrder::XTRM_PlaneOrder(const XTRM_PlaneOrder& other) : m_planes(other.m_planes), m_modified(other.m_modified)
{
    CopyRecord(&m_image.record, &other.m_image.record);
}

XTRM_PlaneOrder& XTRM_PlaneOrder::operator=(const XTRM_PlaneOrder& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyRecord(&m_image.record, &other.m_image.record);
    m_planes = other.m_planes;
    m_modified = other.m_modified;
    return *this;
}

XTRM_PlaneOrder::~XTRM_PlaneOrder() = default;

RWCString XTRM_PlaneOrder::GetColorantPlane(size_t iIndex) const
{
    if (!iXTRM_CheckIndex(iIndex, m_planes.size(), L"iIndex < GetNumColorantPlanes()", kWideFile, __LINE__)) {
        return RWCString();
    }
    return m_planes[iIndex];
}

void XTRM_PlaneOrder::AddColorantPlane(const RWCString& plane)
{
    m_planes.push_back(plane);
    m_modified = true;
}

void XTRM_PlaneOrder::ClearColorantPlanes()
{
    m_planes.clear();
    m_modified = true;
}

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
