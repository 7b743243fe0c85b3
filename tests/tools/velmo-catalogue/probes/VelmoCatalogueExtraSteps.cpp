// Two schema steps after the database layer's own, registered the way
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

const DBIF_SchemaStepRegistrar s_two(Step(2, "CREATE TABLE t_extra_two (id INTEGER)", "t_extra_two"));
const DBIF_SchemaStepRegistrar s_three(Step(3, "CREATE VIEW v_extra_three AS SELECT id FROM t_extra_two",
                                            "v_extra_three"));

}  // namespace
