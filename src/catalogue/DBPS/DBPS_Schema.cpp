// The registered files' schema step. A program that links the module
// registers it (see DBPS_SchemaAnchor in CMakeLists.txt).
#include "DBIF/DBIF_Schema.h"

namespace {

// Locations are kept as the names were given and, for finding them, as a
// case-folded key made by the program (iDBPS_LocationKey), so that both
// backends agree on which names are one location.
const char kRegisteredFiles[] = "CREATE TABLE dbcs_regfile ("
                                " regfileid VARCHAR(20) NOT NULL PRIMARY KEY,"
                                " fileservername TEXT NOT NULL,"
                                " sharename TEXT NOT NULL,"
                                " pathname TEXT NOT NULL,"
                                " locationkey TEXT NOT NULL UNIQUE,"
                                " pathkind INTEGER NOT NULL DEFAULT 1,"
                                " filestatecd BIGINT NOT NULL DEFAULT 0 CHECK (filestatecd BETWEEN 0 AND 4294967295),"
                                " archivestatecd INTEGER NOT NULL DEFAULT 0 CHECK (archivestatecd IN (0, 1, 2)),"
                                " archiveddtm TIMESTAMP,"
                                " filecreatedtm TIMESTAMP,"
                                " filelastmoddtm TIMESTAMP,"
                                " filesize BIGINT NOT NULL DEFAULT 0 CHECK (filesize BETWEEN 0 AND 4294967295))";

DBIF_SchemaStep RegisteredFilesStep()
{
    DBIF_SchemaStep step;
    step.number = 2;
    step.versionText = "1.2";
    step.sqlite = {kRegisteredFiles};
    step.postgresql = {kRegisteredFiles};
    step.objects = {"dbcs_regfile"};
    return step;
}

const DBIF_SchemaStepRegistrar s_step(RegisteredFilesStep());

}  // namespace

extern "C" const char DBPS_SchemaAnchor = 0;
