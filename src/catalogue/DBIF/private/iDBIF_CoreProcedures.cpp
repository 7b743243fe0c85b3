#include "private/iDBIF_CoreProcedures.h"

#include <soci/soci.h>

#include <atomic>

#include "DBIF/DBIF_ConversionFunctions.h"
#include "DBIF/DBIF_DBConnection.h"
#include "private/iDBIF_NameKey.h"

namespace {

std::atomic<long> s_notificationRuns{0};

// "version": the version text of the newest schema step, null when none.
void GetLatestSchemaVersion(DBIF_ProcedureCall& call)
{
    std::string version;
    soci::indicator indicator = soci::i_null;
    call.Connection().Sql() << "SELECT versiontext FROM dbcs_schemaversion "
                               "WHERE stepnumber = (SELECT MAX(stepnumber) FROM dbcs_schemaversion)",
        soci::into(version, indicator);
    call.Out("version", indicator == soci::i_ok ? DBIF_Value(version) : DBIF_Value());
}

// "UtilityCount": the utilities that run or were interrupted; with
// "UtilityLimitToSysShutDwnReqd" true only those that need the system down.
void UtilityActiveCount(DBIF_ProcedureCall& call)
{
    bool limited = DBIF_DBFlagToBool(RWCString(call.In("UtilityLimitToSysShutDwnReqd").AsText()));
    long long count = 0;
    std::string sql = "SELECT COUNT(*) FROM dbcs_utility WHERE activeflag = 'T'";
    if (limited) {
        sql += " AND sysshutdownreqdflag = 'T'";
    }
    call.Connection().Sql() << sql, soci::into(count);
    call.Out("UtilityCount", static_cast<int64_t>(count));
}

// Notifications are not sent from the catalogue here; the body only counts
// its runs, so that callers can see when a transaction was completed.
void CompleteNotificationTx(DBIF_ProcedureCall& call)
{
    call.Connection().Sql();
    ++s_notificationRuns;
}

}  // namespace

void iDBIF_RegisterCoreProcedures(std::map<std::string, DBIF_ProcedureBody>& bodies)
{
    bodies[iDBIF_NameKey("DBCS_GetLatestSchemaVersion")] = GetLatestSchemaVersion;
    bodies[iDBIF_NameKey("DBCS_Utility_ActiveCnt_R")] = UtilityActiveCount;
    bodies[iDBIF_NameKey("DBCS_CompleteNotificationTx")] = CompleteNotificationTx;
}

long iDBIF_CompleteNotificationCount() { return s_notificationRuns.load(); }
