// The registered files' schema steps: the files, then their usages, the
// jackets with their location lists and layer definitions, then the record
// of a job folder a purge removed. A program that links the module
// registers them (see DBPS_SchemaAnchor in CMakeLists.txt).
#include <string>
#include <vector>

#include "DBIF/DBIF_Schema.h"

namespace {

// Locations are kept as the names were given and, for finding them, as a
// case-folded key made by the program (DBPS_LocationKey), so that both
// backends agree on which names are one location.
// The archive state's check is written as comparisons rather than an IN
// list: SQLite builds a temporary table for a list of three or more
// values at every update of the column (one per archived file), a
// comparison costs nothing. Catalogues made before keep the IN list, which
// accepts the same values.
const char kRegisteredFiles[] = "CREATE TABLE dbcs_regfile ("
                                " regfileid VARCHAR(20) NOT NULL PRIMARY KEY,"
                                " fileservername TEXT NOT NULL,"
                                " sharename TEXT NOT NULL,"
                                " pathname TEXT NOT NULL,"
                                " locationkey TEXT NOT NULL UNIQUE,"
                                " pathkind INTEGER NOT NULL DEFAULT 1,"
                                " filestatecd BIGINT NOT NULL DEFAULT 0 CHECK (filestatecd BETWEEN 0 AND 4294967295),"
                                " archivestatecd INTEGER NOT NULL DEFAULT 0"
                                " CHECK (archivestatecd = 0 OR archivestatecd = 1 OR archivestatecd = 2),"
                                " archiveddtm TIMESTAMP,"
                                " filecreatedtm TIMESTAMP,"
                                " filelastmoddtm TIMESTAMP,"
                                " filesize BIGINT NOT NULL DEFAULT 0 CHECK (filesize BETWEEN 0 AND 4294967295))";

// A step that makes one table, the same on both backends.
DBIF_SchemaStep OneTableStep(int number, const char* versionText, const char* table, const char* name)
{
    DBIF_SchemaStep step;
    step.number = number;
    step.versionText = versionText;
    step.sqlite = {table};
    step.postgresql = {table};
    step.objects = {name};
    return step;
}

// Unsigned 32-bit numbers.
std::string U32(const std::string& column, const std::string& rest = "")
{
    return " " + column + " BIGINT NOT NULL" + rest + " CHECK (" + column + " BETWEEN 0 AND 4294967295)";
}

// A jacket's state decides the views that show it: 0 active, 1 inactive
// (purged), 2 being renamed, 3 being destroyed. The jacket directory and
// the layer editor write these tables; the programs only read them.
std::vector<std::string> JacketStatements()
{
    std::string jacketColumns = "elmntid AS elmntId, dbrowversionid AS dbRowVersionId,"
                                " procstatedbrowversionid AS procStateDBRowVersionId, name AS name,"
                                " nameucbeforerename AS nameUCBeforeRename, groupid AS groupId, createdtm AS createdTm,"
                                " kindcd AS kindCd, pagetypecd AS pageTypeCd, apabehaviouronrip AS APAbehaviourOnRIP,"
                                " maxspeassignedtopenum AS maxSPEAssignedToPENum, fileservername AS fileServerName,"
                                " sharename AS shareName, pathname AS pathName, jckdstatecd AS jckdStateCd";
    auto view = [&](const std::string& name, const std::string& condition) {
        return "CREATE VIEW " + name + " AS SELECT " + jacketColumns + " FROM dbcs_jckd" + condition;
    };
    return {
        // A file's usages: one per jacket and owner.
        "CREATE TABLE dbcs_regfileusage ("
        " regfileid VARCHAR(20) NOT NULL REFERENCES dbcs_regfile (regfileid),"
        " jckdid VARCHAR(20) NOT NULL,"
        " ownerid VARCHAR(20) NOT NULL," +
            U32("ownerkindcd") + "," + U32("filekindcd") + "," + U32("usagekindcd") +
            ", UNIQUE (regfileid, jckdid, ownerid))",
        "CREATE TABLE dbcs_jckd ("
        " elmntid VARCHAR(20) NOT NULL PRIMARY KEY," +
            U32("dbrowversionid", " DEFAULT 0") + "," + U32("procstatedbrowversionid", " DEFAULT 0") +
            ","
            " name TEXT NOT NULL,"
            " nameucbeforerename TEXT NOT NULL DEFAULT '',"
            " groupid VARCHAR(20) NOT NULL DEFAULT '!!!!!!!!!!!!!!!!!!!!',"
            " createdtm TIMESTAMP,"
            " kindcd INTEGER NOT NULL DEFAULT 0,"
            " pagetypecd INTEGER NOT NULL DEFAULT 0,"
            " apabehaviouronrip INTEGER NOT NULL DEFAULT 0," +
            U32("maxspeassignedtopenum", " DEFAULT 0") +
            ","
            " fileservername TEXT, sharename TEXT, pathname TEXT,"
            " jckdstatecd INTEGER NOT NULL DEFAULT 0 CHECK (jckdstatecd IN (0, 1, 2, 3)))",
        "CREATE TABLE dbcs_jckdloclistitem ("
        " jckdid VARCHAR(20) NOT NULL REFERENCES dbcs_jckd (elmntid),"
        " listkind INTEGER NOT NULL CHECK (listkind IN (0, 1)),"
        " locationnumber INTEGER NOT NULL,"
        " fileservername TEXT, sharename TEXT, pathname TEXT,"
        " PRIMARY KEY (jckdid, listkind, locationnumber))",
        "CREATE TABLE dbcs_layerdefinition ("
        " layerdefid VARCHAR(20) NOT NULL PRIMARY KEY,"
        " jckdid VARCHAR(20) NOT NULL REFERENCES dbcs_jckd (elmntid),"
        " layername TEXT NOT NULL)",
        "CREATE INDEX dbcs_layerdefinition_jckd ON dbcs_layerdefinition (jckdid)",
        view("dbps_jacket_r", ""),
        view("dbps_jacketactive_r", " WHERE jckdstatecd = 0"),
        view("dbps_jacketrename_r", " WHERE jckdstatecd = 2"),
        view("dbps_jacketdestroy_r", " WHERE jckdstatecd = 3"),
        "CREATE VIEW dbcs_jacketloclistitem_r AS SELECT jckdid AS JckdId, listkind AS ListKind,"
        " locationnumber AS LocationNumber, fileservername AS fileServerName, sharename AS sharename,"
        " pathname AS pathname FROM dbcs_jckdloclistitem",
    };
}

DBIF_SchemaStep JacketsStep()
{
    DBIF_SchemaStep step;
    step.number = 4;
    step.versionText = "1.4";
    step.sqlite = JacketStatements();
    step.postgresql = step.sqlite;
    step.objects = {"dbcs_regfileusage",       "dbcs_jckd",           "dbcs_jckdloclistitem", "dbcs_layerdefinition",
                    "DBPS_Jacket_R",           "DBPS_JacketActive_R", "DBPS_JacketRename_R",  "DBPS_JacketDestroy_R",
                    "DBCS_JacketLocListItem_R"};
    return step;
}

// Where earlier builds recorded that a purge had removed a job's folder and
// had yet to record the job purged: the jacket, its root folder as the
// jacket directory gave it and that folder case-folded. No program writes
// or reads it now (a purge that cannot record the job's state leaves an
// empty job folder in its place instead); the step stays, so that a
// catalogue at step 6 is what this build knows and checks.
const char kRemovedJobFolders[] = "CREATE TABLE dbcs_removedjobfolder ("
                                  " jckdid VARCHAR(20) NOT NULL PRIMARY KEY,"
                                  " folderpath TEXT NOT NULL,"
                                  " folderkey TEXT NOT NULL)";

const DBIF_SchemaStepRegistrar s_step(OneTableStep(2, "1.2", kRegisteredFiles, "dbcs_regfile"));
const DBIF_SchemaStepRegistrar s_jacketsStep(JacketsStep());
const DBIF_SchemaStepRegistrar s_removedJobFoldersStep(OneTableStep(6, "1.6", kRemovedJobFolders,
                                                                    "dbcs_removedjobfolder"));

}  // namespace

extern "C" const char DBPS_SchemaAnchor = 0;
