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
        // No mutex of its own per connection: each of the process's
        // connections is used by one thread at a time (the stores hold
        // theirs under their own locks, the catalogue's pool hands a
        // session to one taker at a time), so SQLite's lock around every
        // call on a connection guarded nothing. The library's own shared
        // state keeps its locks.
        sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
        sqlite3_initialize();
    });
}
