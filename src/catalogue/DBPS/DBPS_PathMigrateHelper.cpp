/*
 * Runs the catalogue's path migration as an operation whose DoWork chooses the step: a job id that
 * is given but null leads to the step after the migration, and a real id or none at all leads to
 * the migration itself. The migration's flag goes back through the caller's reference, while its
 * count stays in the helper.
 */
#include "DBPS/DBPS_PathMigrateHelper.h"

#include "DBIF/DBIF_ConversionFunctions.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_StoredProcFactory.h"

namespace {

// What migrating a job's paths changes is not decided yet: the catalogue
// answers "not migrated" and changes nothing.
void PathMigrate(DBIF_ProcedureCall& call)
{
    call.In("pJobId");
    call.In("pArchiveOnly");
    call.Out("pIsMigrated", "F");
    call.Out("pMigratedCount", 0);
}

void PostPathMigrate(DBIF_ProcedureCall&) {}

const DBIF_ProcedureRegistrar s_migrate("DBCS_PathMigrate_U", PathMigrate);
const DBIF_ProcedureRegistrar s_postMigrate("DBCS_PostPathMigrate", PostPathMigrate);

}  // namespace

// The job id is copied, but the flag is kept as a reference and has to outlive the operation. No
// pointer and a pointer to a null id mean different things, which the copied id alone could not
// show, so m_hasJobId remembers it.
DBPS_PathMigrateHelper::DBPS_PathMigrateHelper(const CORB_ObjectId* jobId, bool& migrated, const char* packageName)
    : m_hasJobId(jobId != nullptr), m_jobId(jobId != nullptr ? *jobId : CORB_ObjectId()), m_migrated(migrated),
      m_packageName(packageName)
{
}

DBPS_PathMigrateHelper::~DBPS_PathMigrateHelper() = default;

void DBPS_PathMigrateHelper::DoWork(const DBIF_DBConnection& connection)
{
    // This branch leaves the caller's migrated flag as it was.
    if (m_hasJobId && m_jobId.IsNull()) {
        PostMigratePaths(connection);
        return;
    }
    MigratePaths(connection, m_hasJobId ? &m_jobId : nullptr, m_migrated, m_count);
}

void DBPS_PathMigrateHelper::MigratePaths(const DBIF_DBConnection& connection, const CORB_ObjectId* jobId,
                                          bool& migrated, int32_t& count)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_PathMigrate_U", connection);
    // No job id is passed on as a null parameter.
    procedure.Set("pJobId", jobId != nullptr ? DBIF_Value(jobId->AsString().std()) : DBIF_Value());
    procedure.Set("pArchiveOnly", DBIF_BoolToDBFlag(false).std());
    procedure.Set("pIsMigrated", "");
    procedure.Set("pMigratedCount", count);
    procedure.Execute(connection);
    const DBIF_Value& migratedCount = procedure.Get("pMigratedCount");
    // A count the procedure leaves null is taken as 0.
    count = migratedCount.IsNull() ? 0 : static_cast<int32_t>(migratedCount.AsInteger());
    const DBIF_Value& flag = procedure.Get("pIsMigrated");
    migrated = DBIF_DBFlagToBool(RWCString(flag.IsNull() ? std::string() : flag.AsText()));
}

void DBPS_PathMigrateHelper::PostMigratePaths(const DBIF_DBConnection& connection)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_PostPathMigrate", connection);
    procedure.Execute(connection);
}
