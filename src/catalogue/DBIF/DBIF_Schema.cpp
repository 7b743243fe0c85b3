#include "DBIF/DBIF_Schema.h"

#include <soci/soci.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "private/iDBIF_SchemaObjects.h"

namespace {

const char kVersionTable[] =
    "CREATE TABLE IF NOT EXISTS dbcs_schemaversion ("
    " stepnumber INTEGER NOT NULL PRIMARY KEY,"
    " versiontext VARCHAR(32) NOT NULL,"
    " appliedtm TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP)";

DBIF_SchemaStep CoreStep()
{
    DBIF_SchemaStep step;
    step.number = 1;
    step.versionText = "1.1";
    const std::string utility =
        "CREATE TABLE dbcs_utility ("
        " utilityname VARCHAR(64) NOT NULL PRIMARY KEY,"
        " activeflag CHAR(1) NOT NULL CHECK (activeflag IN ('T', 'F')),"
        " sysshutdownreqdflag CHAR(1) NOT NULL CHECK (sysshutdownreqdflag IN ('T', 'F')))";
    step.sqlite = {utility,
                   "CREATE TABLE dbif_logon ("
                   " loginid VARCHAR(128) NOT NULL PRIMARY KEY,"
                   " verifier VARCHAR(256) NOT NULL)"};
    step.postgresql = {utility};
    step.objects = {"dbcs_schemaversion", "dbcs_utility"};
    return step;
}

struct StepTable {
    std::mutex lock;
    std::map<int, DBIF_SchemaStep> steps;
    StepTable() { steps[1] = CoreStep(); }
};

StepTable& TheSteps()
{
    static StepTable* steps = new StepTable();
    return *steps;
}

bool StepApplied(soci::session& session, int number)
{
    long long count = 0;
    session << "SELECT COUNT(*) FROM dbcs_schemaversion WHERE stepnumber = :n", soci::use(number), soci::into(count);
    return count != 0;
}

// One step in its own transaction; false when it was applied meanwhile.
bool ApplyStep(soci::session& session, DBIF_Backend backend, const DBIF_SchemaStep& step)
{
    if (backend == DBIF_Backend::SQLite) {
        session << "BEGIN IMMEDIATE";
    } else {
        session.begin();
        session << "SELECT pg_advisory_xact_lock(" + std::to_string(DBIF_Schema::kUpgradeLockKey) + ")";
    }
    try {
        session << kVersionTable;
        if (StepApplied(session, step.number)) {
            session << "ROLLBACK";
            return false;
        }
        for (const std::string& sql : backend == DBIF_Backend::SQLite ? step.sqlite : step.postgresql) {
            session << sql;
        }
        session << "INSERT INTO dbcs_schemaversion (stepnumber, versiontext) VALUES (:n, :v)",
            soci::use(step.number), soci::use(step.versionText);
        session << "COMMIT";
        return true;
    } catch (...) {
        try {
            session << "ROLLBACK";
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
}

// The steps applied, in order, read in the connection's transaction.
std::vector<int> ReadAppliedSteps(const DBIF_DBConnection& connection)
{
    std::vector<int> steps;
    DBIF_DBCursor row =
        connection.Select("SELECT stepnumber FROM dbcs_schemaversion ORDER BY stepnumber", DBIF_ValueList());
    while (row.Fetch()) {
        steps.push_back(static_cast<int>(row.IntegerAt(0)));
    }
    return steps;
}

// The steps recorded in the catalogue, in order (none without the table).
std::vector<int> RecordedSteps(soci::session& session, DBIF_Backend backend)
{
    std::vector<int> steps;
    if (!iDBIF_ObjectExists(session, backend, "dbcs_schemaversion")) {
        return steps;
    }
    soci::rowset<int> rows = (session.prepare << "SELECT stepnumber FROM dbcs_schemaversion ORDER BY stepnumber");
    steps.assign(rows.begin(), rows.end());
    return steps;
}

bool Holds(const std::vector<int>& steps, int number) { return std::binary_search(steps.begin(), steps.end(), number); }

// The names of one kind (a member of the steps) that the applied steps
// list and `exists` does not find.
template <typename Exists>
void AddMissing(std::vector<std::string>& missing, const std::vector<int>& applied,
                std::vector<std::string> DBIF_SchemaStep::*names, Exists&& exists)
{
    for (const DBIF_SchemaStep& step : DBIF_Schema::Steps()) {
        if (!Holds(applied, step.number)) {
            continue;
        }
        for (const std::string& name : step.*names) {
            if (!exists(name)) {
                missing.push_back(name);
            }
        }
    }
}

}  // namespace

void DBIF_Schema::AddStep(const DBIF_SchemaStep& step)
{
    StepTable& steps = TheSteps();
    std::lock_guard<std::mutex> guard(steps.lock);
    steps.steps[step.number] = step;
}

std::vector<DBIF_SchemaStep> DBIF_Schema::Steps()
{
    StepTable& steps = TheSteps();
    std::lock_guard<std::mutex> guard(steps.lock);
    std::vector<DBIF_SchemaStep> all;
    for (const auto& [number, step] : steps.steps) {
        all.push_back(step);
    }
    return all;
}

int DBIF_Schema::LatestStep()
{
    std::vector<DBIF_SchemaStep> steps = Steps();
    return steps.empty() ? 0 : steps.back().number;
}

std::vector<int> DBIF_Schema::Upgrade(const DBIF_Database& database, int target)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    std::vector<int> applied;
    for (const DBIF_SchemaStep& step : Steps()) {
        if (target != 0 && step.number > target) {
            break;
        }
        bool done = iDBIF_Guarded(session.get(), database.Backend(), "upgrade",
                                  [&] { return ApplyStep(*session, database.Backend(), step); });
        if (done) {
            applied.push_back(step.number);
        }
    }
    return applied;
}

std::vector<int> DBIF_Schema::MissingSteps(const DBIF_Database& database)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    const std::vector<int> applied = iDBIF_Guarded(session.get(), database.Backend(), "schema steps",
                                                   [&] { return RecordedSteps(*session, database.Backend()); });
    std::vector<int> missing;
    for (const DBIF_SchemaStep& step : Steps()) {
        if (!Holds(applied, step.number)) {
            missing.push_back(step.number);
        }
    }
    return missing;
}

std::vector<std::string> DBIF_Schema::MissingObjects(const DBIF_Database& database)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    std::vector<std::string> missing;
    iDBIF_Guarded(session.get(), database.Backend(), "schema objects", [&] {
        const std::vector<int> applied = RecordedSteps(*session, database.Backend());
        AddMissing(missing, applied, &DBIF_SchemaStep::objects,
                   [&](const std::string& name) { return iDBIF_ObjectExists(*session, database.Backend(), name); });
        AddMissing(missing, applied, &DBIF_SchemaStep::columns,
                   [&](const std::string& name) { return iDBIF_ColumnExists(*session, database.Backend(), name); });
    });
    return missing;
}

bool DBIF_Schema::HasStep(const DBIF_DBConnection& connection, int number)
{
    return connection.GetDatabase().Impl()->HasAppliedStep(number, false,
                                                            [&] { return ReadAppliedSteps(connection); });
}

bool DBIF_Schema::HasStepNow(const DBIF_DBConnection& connection, int number)
{
    return connection.GetDatabase().Impl()->HasAppliedStep(number, true, [&] { return ReadAppliedSteps(connection); });
}

void DBIF_Schema::ReadStepsAgainWhereMissing(const DBIF_Database& database)
{
    if (!database.IsReady()) return;
    std::vector<int> known;
    {
        StepTable& steps = TheSteps();
        std::lock_guard<std::mutex> guard(steps.lock);
        for (const auto& entry : steps.steps) {
            known.push_back(entry.first);
        }
    }
    database.Impl()->MarkStepsToReadAgain(known);
    database.Impl()->ForgetToldMissingSteps();
}

void DBIF_Schema::WarnOfMissingStep(const DBIF_DBConnection& connection, int number, const wchar_t* source, int line,
                                    const std::wstring& without)
{
    if (!connection.GetDatabase().Impl()->FirstToTellOfMissingStep(number)) {
        return;
    }
    DIAG_LogMessage entry('W', nullptr, source, line);
    entry.stream() << L"The catalogue lacks schema step " << number << L" (velmo-catalogue upgrade applies it): "
                   << without;
    entry.log();
}
