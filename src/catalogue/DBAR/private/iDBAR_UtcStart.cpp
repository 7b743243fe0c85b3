/*
 * Tells whether the catalogue can hold an archive's start without a zone, and gives a lower bound
 * for that instant where only a local date-time is known. The registration's check keeps
 * process-wide flags, so that a step found after a miss is announced.
 */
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
    // Once a process: that the step was found after it was missing.
    static std::atomic<bool> s_missed{false};
    static std::atomic<bool> s_toldFound{false};
    if (DBIF_Schema::HasStepNow(connection, iDBAR_UtcStartStep)) {
        // The exchange answers the old value, so of several threads finding the step together just
        // one logs.
        if (s_missed.load() && !s_toldFound.exchange(true)) {
            DBPS_Log('i', L"DBAR_ArchiveRegistration", __LINE__,
                     L"The catalogue has schema step " + std::to_wstring(iDBAR_UtcStartStep) +
                         L" now: archives record their start also without a zone from this one on.");
        }
        return true;
    }
    s_missed = true;
    DBIF_Schema::WarnOfMissingStep(connection, iDBAR_UtcStartStep, L"DBAR_ArchiveRegistration", __LINE__,
                                   L"archives record their start as a local date-time only, which the purge reads as"
                                   L" up to 14 hours earlier than it may have been.");
    return false;
}

RWTime iDBAR_EarliestInstantOfLocal(const std::tm& fields, bool isNull)
{
    // Local 20:00 read as UTC, less 14 hours, gives 06:00 that day. The seconds are unsigned, so a
    // value of 50400 or less would wrap and becomes 1 instead.
    const RWTime asUtc = iDBAR_FromUtcDateTime(fields, isNull);
    if (!asUtc.isValid()) return asUtc;
    // The earliest time there is, rather than none, this side of 1901.
    return RWTime(asUtc.seconds() > iDBAR_WidestEastOffset ? asUtc.seconds() - iDBAR_WidestEastOffset : 1UL);
}
