#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "testsupport/TestSupport.h"
#include "win32/Win32Sqlite.h"

using testsupport::TempDir;

namespace {

// SQLite's temporary files (a spilled savepoint journal among them) are
// opened and unlinked at once: only the process's descriptors show them.
int OpenTemporaryFiles()
{
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.find("etilqs_") != std::string::npos) {
            ++count;
        }
    }
    return count;
}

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

// Inside a transaction a savepoint journals the pages it changes; a
// registration's several megabytes of them stay in memory, not in a
// temporary file written page by page, and rolling back to the savepoint
// still restores every page.
TEST(Win32Sqlite, ASavepointsJournalOfMegabytesStaysInMemoryAndRollsBack)
{
    PlatformSqliteSetUp();
    TempDir dir;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("journal.db").c_str(), &db), SQLITE_OK);
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)");
    Exec(db, "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 2000)"
            " INSERT INTO t SELECT k, printf('%.1000c', 'a') FROM n");
    const std::string before = Text(db, "SELECT group_concat(length(v) || substr(v, 1, 1)) FROM t");

    Exec(db, "BEGIN");
    Exec(db, "SAVEPOINT outer_unit");
    Exec(db, "SAVEPOINT inner_unit");
    // About 500 pages, 2 MB of journal, changed one row at a time.
    Exec(db, "UPDATE t SET v = printf('%.1000c', 'b')");
    EXPECT_EQ(OpenTemporaryFiles(), 0);
    Exec(db, "ROLLBACK TO inner_unit");
    Exec(db, "RELEASE inner_unit");
    Exec(db, "RELEASE outer_unit");
    Exec(db, "COMMIT");

    EXPECT_EQ(Text(db, "SELECT group_concat(length(v) || substr(v, 1, 1)) FROM t"), before);
    EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");
    sqlite3_close(db);
}
