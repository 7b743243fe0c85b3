#include "private/iDBAR_UtcStart.h"

#include <atomic>

#include "DBIF/DBIF_Schema.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "DBPS/DBPS_ParameterHelpers.h"

bool iDBAR_HasUtcStart(const DBIF_DBConnection& connection)
{
    return DBIF_Schema::HasStep(connection, iDBAR_UtcStartStep);
}

bool iDBAR_RecordsUtcStart(const DBIF_DBConnection& connection)
{
    if (iDBAR_HasUtcStart(connection)) return true;
    static std::atomic<bool> s_told{false};
    if (!s_told.exchange(true)) {
        DBPS_Log('W', L"DBAR_ArchiveRegistration", __LINE__,
                 L"The catalogue lacks schema step " + std::to_wstring(iDBAR_UtcStartStep) +
                     L" (velmo-catalogue upgrade applies it): archives record their start as a local date-time"
                     L" only, which the purge reads as up to 14 hours earlier than it may have been.");
    }
    return false;
}

RWTime iDBAR_EarliestInstantOfLocal(const std::tm& fields, bool isNull)
{
    const RWTime asUtc = iDBAR_FromUtcDateTime(fields, isNull);
    if (!asUtc.isValid()) return asUtc;
    // The earliest time there is, rather than none, this side of 1901.
    return RWTime(asUtc.seconds() > iDBAR_WidestEastOffset ? asUtc.seconds() - iDBAR_WidestEastOffset : 1UL);
}
