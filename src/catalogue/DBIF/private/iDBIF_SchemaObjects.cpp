#include "private/iDBIF_SchemaObjects.h"

#include <soci/soci.h>

#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_Assert.h"
#include "diag/DIAG_LogMessage.h"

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

void iDBIF_RaiseMissingObject(const wchar_t* file, int line, const std::wstring& logLine, const wchar_t* assertion,
                              const wchar_t* text)
{
    {
        DIAG_LogMessage entry('E', nullptr, file, line);
        entry.stream() << logLine;
        entry.log();
    }
    LCMN_AssertionFailed(assertion, file, line);
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text, DBIF_DBException::kNoFileContext, 0);
}

bool iDBIF_ObjectExists(soci::session& session, DBIF_Backend backend, const std::string& name)
{
    return !iDBIF_ObjectName(session, backend, name).empty();
}
