#include "XTRM/XTRM_TrapRegion.h"

#include <cstdlib>

#include "COMN/COMN_new.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_Extension.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_TrapRegion";
const wchar_t kWideFile[] = L"XTRM_TrapRegion";
// The debug level from which each write logs the record it wrote.
const int kDumpLevel = 3;

void FreeFloats(float*& floats)
{
    std::free(floats);
    floats = nullptr;
}

XTRM_TrapRegion::Zone ReadZone(const float* floats, int32_t count)
{
    XTRM_TrapRegion::Zone zone;
    size_t n = iXTRM_Count(floats, count);
    zone.reserve(n / 2);
    for (size_t k = 0; k + 1 < n; k += 2) {
        zone.push_back(Point{floats[k], floats[k + 1]});
    }
    if (n % 2 != 0) {
        RWWString text = iXTRM_ComparisonText(
            L"zone.NumPoints() == pTrapRegions->trapZoneArrayCnts[i]/2",
            {L"unsigned int", L"zone.NumPoints()", iXTRM_Failure::Number(static_cast<int64_t>(zone.size()))},
            {L"int", L"pTrapRegions->trapZoneArrayCnts[i]/2", iXTRM_Failure::Number(count) + L"/2"});
        DIAG_OnAssertFailure(text.data(), nullptr, kWideFile, __LINE__);
    }
    return zone;
}

}  // namespace

XTRM_TrapRegion::XTRM_TrapRegion(const t_JTTrapRegions* pTrapRegions) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pTrapRegions, L"pTrapRegions", kWideFile, __LINE__)) {
        return;
    }
    const t_JTTrapRegions& record = *pTrapRegions;
    CopyRecord(&m_image.record, &record);
    if (record.trappingParams != nullptr) {
        m_trappingParams = record.trappingParams;
    }
    if (record.trapZoneArrayCnts == nullptr) {
        return;
    }
    size_t zones = iXTRM_Count(record.trapZone, record.trapZoneCnt);
    m_zones.reserve(zones);
    for (size_t i = 0; i < zones; ++i) {
        m_zones.push_back(ReadZone(record.trapZone[i], record.trapZoneArrayCnts[i]));
    }
}

XTRM_TrapRegion::XTRM_TrapRegion(const XTRM_TrapRegion& other) = default;

XTRM_TrapRegion& XTRM_TrapRegion::operator=(const XTRM_TrapRegion& other) = default;

XTRM_TrapRegion::~XTRM_TrapRegion() = default;

void XTRM_TrapRegion::AddTrapZone(const Zone& zone) { Append(m_zones, zone); }

void XTRM_TrapRegion::ClearTrapZones() { Clear(m_zones); }

XTRM_TrapRegion::Zone XTRM_TrapRegion::GetTrapZone(size_t iIndex) const
{
    if (iIndex < m_zones.size()) {
        return m_zones[iIndex];
    }
    RWWString text = iXTRM_ComparisonText(
        L"iIndex < GetNumTrapZones()",
        {L"unsigned int", L"iIndex", iXTRM_Failure::Number(static_cast<int64_t>(iIndex))},
        {L"unsigned int", L"GetNumTrapZones()", iXTRM_Failure::Number(static_cast<int64_t>(m_zones.size()))});
    DIAG_OnPreconditionFailure(text.data(), nullptr, kWideFile, __LINE__);
    return Zone();
}

void XTRM_TrapRegion::WriteZones(t_JTTrapRegions& record) const
{
    // The record's count governs both parallel arrays.
    size_t old = record.trapZoneCnt > 0 ? static_cast<size_t>(record.trapZoneCnt) : 0;
    size_t n = m_zones.size();
    iXTRM_ResizeBlock(record.trapZone, record.trapZone != nullptr ? old : 0, n, FreeFloats, kFile, __LINE__);
    iXTRM_ResizeBlock(record.trapZoneArrayCnts, record.trapZoneArrayCnts != nullptr ? old : 0, n,
                      iXTRM_KeepElement<int32_t>, kFile, __LINE__);
    record.trapZoneCnt = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        const Zone& zone = m_zones[i];
        record.trapZoneArrayCnts[i] = static_cast<int32_t>(2 * zone.size());
        if (zone.empty()) {
            FreeFloats(record.trapZone[i]);
            continue;
        }
        float* floats =
            static_cast<float*>(COMN_Realloc(record.trapZone[i], 2 * zone.size() * sizeof(float), kFile, __LINE__));
        for (size_t k = 0; k < zone.size(); ++k) {
            floats[2 * k] = static_cast<float>(zone[k].x);
            floats[2 * k + 1] = static_cast<float>(zone[k].y);
        }
        record.trapZone[i] = floats;
    }
}

void XTRM_TrapRegion::WriteTo(t_JTTrapRegions* pTrapRegions) const
{
    if (!m_modified || !iXTRM_CheckRecord(pTrapRegions, L"pTrapRegions", kWideFile, __LINE__)) {
        return;
    }
    t_JTTrapRegions& record = *pTrapRegions;
    CopyRecord(&record, &m_image.record);
    record.trappingParams = STRG_StrDup(record.trappingParams, m_trappingParams.data());
    WriteZones(record);
    if (XTRM_DiagnosticControl().debugLevel() >= kDumpLevel) {
        Dump(record);
    }
}

void XTRM_TrapRegion::Dump(const t_JTTrapRegions& record) const
{
    DIAG_LogMessage dump('d', nullptr, kWideFile, __LINE__);
    std::wostringstream& out = dump.stream();
    out << L"Dump of TrapRegions structure:\n"
        << L"trappingParams = " << m_trappingParams.data() << L"\n"
        << L"trapZoneCnt = " << record.trapZoneCnt;
    for (int32_t i = 0; i < record.trapZoneCnt; ++i) {
        out << L"\ntrapZone[" << i << L"]:";
        for (int32_t k = 0; k < record.trapZoneArrayCnts[i]; ++k) {
            out << L"\n(" << k << L") " << record.trapZone[i][k];
        }
    }
    dump.log();
}

void XTRM_TrapRegion::CopyRecord(t_JTTrapRegions* pDest, const t_JTTrapRegions* pSrc)
{
    if (iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
    }
}
