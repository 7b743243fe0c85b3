// Two schema steps after the catalogue's own (numbered far beyond them, so
// that the catalogue's later steps do not meet them), registered the way
// catalogue modules register theirs: linked into the catalogue tool, they
// make the tool that upgrades a catalogue of the older schema.
#include "DBIF/DBIF_Schema.h"

namespace {

DBIF_SchemaStep Step(int number, const std::string& statement, const std::string& object)
{
    DBIF_SchemaStep step;
    step.number = number;
    step.versionText = "1." + std::to_string(number);
    step.sqlite = {statement};
    step.postgresql = {statement};
    step.objects = {object};
    return step;
}

const DBIF_SchemaStepRegistrar s_one(Step(901, "CREATE TABLE t_extra_one (id INTEGER)", "t_extra_one"));
const DBIF_SchemaStepRegistrar s_two(Step(902, "CREATE VIEW v_extra_two AS SELECT id FROM t_extra_one", "v_extra_two"));

}  // namespace
