#include "win32/Win32Sqlite.h"

#include <sqlite3.h>

#include <mutex>

void PlatformSqliteSetUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Refused (SQLITE_MISUSE) when SQLite was set up before, by a
        // caller outside this process's openers: the defaults then stay.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        sqlite3_initialize();
    });
}
