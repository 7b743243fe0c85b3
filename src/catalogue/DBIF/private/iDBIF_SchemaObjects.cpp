#include "private/iDBIF_SchemaObjects.h"

#include <soci/soci.h>

std::string iDBIF_ObjectName(soci::session& session, DBIF_Backend backend, const std::string& name)
{
    std::string found;
    soci::indicator indicator = soci::i_null;
    if (backend == DBIF_Backend::SQLite) {
        session << "SELECT name FROM sqlite_master WHERE type IN ('table', 'view') AND lower(name) = lower(:n)",
            soci::use(name), soci::into(found, indicator);
    } else {
        session << "SELECT table_name FROM information_schema.tables "
                   "WHERE table_schema = current_schema() AND lower(table_name) = lower(:n)",
            soci::use(name), soci::into(found, indicator);
    }
    return indicator == soci::i_ok ? found : std::string();
}

bool iDBIF_ObjectExists(soci::session& session, DBIF_Backend backend, const std::string& name)
{
    return !iDBIF_ObjectName(session, backend, name).empty();
}
