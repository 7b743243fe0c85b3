#pragma once
// Migrating the catalogue's stored paths of a job, or finishing a
// migration: a transactional operation (commit mode 1) that each program
// runs with a job id. The null job id finishes a migration
// ("DBCS_PostPathMigrate"); any other id, or none, migrates
// ("DBCS_PathMigrate_U"; no id migrates every job).
#include <cstdint>

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"

class DBPS_PathMigrateHelper : public DBIF_BaseTransactionalOperation {
public:
    // The package name is the caller's (a program's short name); jobId null
    // means no id was given.
    DBPS_PathMigrateHelper(const CORB_ObjectId* jobId, bool& migrated, const char* packageName = "DBPS");
    ~DBPS_PathMigrateHelper() override;

    const char* GetPackageName() override { return m_packageName; }
    void DoWork(const DBIF_DBConnection& connection) override;

    // "DBCS_PathMigrate_U" for the job (NULL for none), not only archived
    // files; the flag answered must be "T" or "F" (anything else throws
    // COMN_UnrecoverableException COMN_MSG_INVALID_FLAG).
    static void MigratePaths(const DBIF_DBConnection& connection, const CORB_ObjectId* jobId, bool& migrated,
                             int32_t& count);
    static void PostMigratePaths(const DBIF_DBConnection& connection);

    int32_t MigratedCount() const { return m_count; }

private:
    bool m_hasJobId;
    CORB_ObjectId m_jobId;
    bool& m_migrated;
    int32_t m_count = 0;
    const char* m_packageName;
};
