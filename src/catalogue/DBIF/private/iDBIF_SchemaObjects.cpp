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

bool iDBIF_ColumnExists(soci::session& session, DBIF_Backend backend, const std::string& name)
{
    const size_t dot = name.find('.');
    const std::string table = iDBIF_ObjectName(session, backend, name.substr(0, dot));
    if (table.empty() || dot == std::string::npos) {
        return false;
    }
    const std::string column = name.substr(dot + 1);
    long long count = 0;
    if (backend == DBIF_Backend::SQLite) {
        session << "SELECT COUNT(*) FROM pragma_table_info(:t) WHERE lower(name) = lower(:c)", soci::use(table),
            soci::use(column), soci::into(count);
    } else {
        session << "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema()"
                   " AND table_name = :t AND lower(column_name) = lower(:c)",
            soci::use(table), soci::use(column), soci::into(count);
    }
    return count != 0;
}
