#include "private/iDBAR_UtcStart.h"

#include "DBIF/DBIF_Schema.h"
#include "DBPS/DBPS_ParameterHelpers.h"

bool iDBAR_HasUtcStart(const DBIF_DBConnection& connection)
{
    return DBIF_Schema::HasStep(connection, iDBAR_UtcStartStep);
}

bool iDBAR_RecordsUtcStart(const DBIF_DBConnection& connection)
{
    if (iDBAR_HasUtcStart(connection)) return true;
    DBIF_Schema::WarnOfMissingStep(connection, iDBAR_UtcStartStep, L"DBAR_ArchiveRegistration", __LINE__,
                                   L"archives record their start as a local date-time only, which the purge reads as"
                                   L" up to 14 hours earlier than it may have been.");
    return false;
}

RWTime iDBAR_EarliestInstantOfLocal(const std::tm& fields, bool isNull)
{
    const RWTime asUtc = iDBAR_FromUtcDateTime(fields, isNull);
    if (!asUtc.isValid()) return asUtc;
    // The earliest time there is, rather than none, this side of 1901.
    return RWTime(asUtc.seconds() > iDBAR_WidestEastOffset ? asUtc.seconds() - iDBAR_WidestEastOffset : 1UL);
}
