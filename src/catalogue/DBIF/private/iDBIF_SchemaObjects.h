#pragma once
// Whether a table or view exists (names compare without regard to case).
#include <string>

#include "DBIF/DBIF_Database.h"

namespace soci {
class session;
}

bool iDBIF_ObjectExists(soci::session& session, DBIF_Backend backend, const std::string& name);
// Whether a table has a column, named as "table.column" (names compare
// without regard to case).
bool iDBIF_ColumnExists(soci::session& session, DBIF_Backend backend, const std::string& name);
// The name as the catalogue spells it, or "" when there is none.
std::string iDBIF_ObjectName(soci::session& session, DBIF_Backend backend, const std::string& name);
// A table or procedure the catalogue lacks: the error line (logLine), the
// assertion report, then DBIF_UnRecoverableDBException
// (DBIF_MSG_UNHANDLED_ERROR) with text.
[[noreturn]] void iDBIF_RaiseMissingObject(const wchar_t* file, int line, const std::wstring& logLine,
                                           const wchar_t* assertion, const wchar_t* text);
