#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Win32Sqlite.h"

using testsupport::TempDir;

namespace {

void Exec(sqlite3* db, const char* sql) { ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

std::string Text(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
    std::string text;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    return text;
}

}  // namespace

// An archive's registration holds its savepoints over every row it writes;
// on a large catalogue their journal runs to tens of megabytes. With the
// process's settings such a journal must still be written and rolled back
// (a statement journal kept in memory past SQLite's default of 64 KiB
// failed with "database or disk is full" once it had to go to its file).
TEST(Win32Sqlite, ASavepointsJournalOfTensOfMegabytesIsWrittenAndRollsBack)
{
    PlatformSqliteSetUp();
    TempDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("journal.db").c_str(), &db), SQLITE_OK);
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    Exec(db, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 24000)"
            " INSERT INTO t SELECT k, printf('%.1000c', 'a') FROM n");

    Exec(db, "BEGIN");
    Exec(db, "SAVEPOINT outer_unit");
    Exec(db, "SAVEPOINT inner_unit");
    // About 6,000 pages, 24 MB of journal.
    Exec(db, "UPDATE t SET v = printf('%.1000c', 'b')");
    Exec(db, "ROLLBACK TO inner_unit");
    Exec(db, "RELEASE inner_unit");
    Exec(db, "UPDATE t SET v = printf('%.1000c', 'c') WHERE k % 2 = 0");
    Exec(db, "RELEASE outer_unit");
    Exec(db, "COMMIT");

    EXPECT_EQ(Text(db, "SELECT count(*) FROM t WHERE v = printf('%.1000c', 'c')"), "12000");
    EXPECT_EQ(Text(db, "SELECT count(*) FROM t WHERE v = printf('%.1000c', 'a')"), "12000");
    EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}
