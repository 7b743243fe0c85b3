/*
 * Keeps the registry in an SQLite database: one table of keys linked by parent id, one of values,
 * and a serial from which changes draw their numbers. Current hands out the store chosen by the
 * environment, and OpenDatabase readies it before any other use. Calls that read or change keys go
 * through Run, which holds the mutex, wraps a body in one transaction and turns a thrown Failure
 * into a Win32 code; helpers such as Walk, Touch and CreateIn expect to be inside it. Touch stamps
 * changed keys with the serial, which enumeration cursors and change marks rely on.
 */
#include "private/iRegistryStore.h"

#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "private/iRegistryData.h"
#include "registry/Registry.h"
#include "rwtools/RWWString.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Environment.h"
#include "win32/Win32Sqlite.h"

namespace {

// user_version 0 marks a database not set up yet; OpenDatabase refuses a number above this one
// with ERROR_BADDB.
constexpr int kSchemaVersion = 1;
constexpr int kDefaultBusyTimeoutMs = 10000;

// Indexed by hive slot. CreateSchema writes these names and OpenDatabase finds the hive rows by
// them, so a renamed entry would no longer match the row in an existing store.
const char* const kHiveNames[iRegistryStore::kHiveSlots] = {
    "HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS", nullptr, "HKEY_CURRENT_CONFIG",
};

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

// Names compare by their upper-case forms, character by character, as the
// Windows registry compares them.
std::string Fold(const std::wstring& name)
{
    // The fold carries the UNIQUE constraints and the lookups by name: "Software" and "SOFTWARE"
    // both fold to "SOFTWARE" and meet the same row. Another folding rule could leave stored names
    // unfindable.
    RWWString upper(name);
    upper.toUpper();
    return PlatformWideToUtf8(upper.std());
}

ULONGLONG Now()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return PlatformFileTimeValue(now);
}

// Milliseconds from the variable when its whole text is a number of 0 or more. An unset or empty
// variable, "-1" or "10s" gives the default; 0 means no waiting.
int BusyTimeoutMs()
{
    const char* text = std::getenv("VELMO_REGISTRY_BUSY_TIMEOUT");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        if (*end == '\0' && value >= 0) {
            return static_cast<int>(value);
        }
    }
    return kDefaultBusyTimeoutMs;
}

LONG Win32FromSqlite(int rc, bool writing)
{
    // Extended result codes are switched on at opening, so the low byte is taken first:
    // SQLITE_BUSY_SNAPSHOT, 517, becomes 5, which is SQLITE_BUSY.
    switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_BUSY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_FULL:
        return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
        return ERROR_BADDB;
    case SQLITE_CANTOPEN:
        return ERROR_CANTOPEN;
    case SQLITE_TOOBIG:
        return ERROR_INVALID_PARAMETER;
    default:
        return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

// The journal mode changes without the busy handler: while another process
// opens (or converts) the same new store, the switch is answered "busy" at
// once, so it is tried again until the store's busy timeout has passed.
// Answers SQLite's result; wal tells whether the store now keeps a WAL.
int SwitchToWal(sqlite3* db, bool& wal)
{
    constexpr int kPauseMs = 5;
    for (int waited = 0;; waited += kPauseMs) {
        // Cleared for each try, since the callback runs only when SQLite returns a row. SQLite can
        // refuse the mode without an error and answer with the old one, so the caller has to check
        // both the result and wal.
        wal = false;
        int rc = sqlite3_exec(
            db, "PRAGMA journal_mode=WAL",
            [](void* out, int, char** values, char**) {
                *static_cast<bool*>(out) = values[0] != nullptr && std::strcmp(values[0], "wal") == 0;
                return 0;
            },
            &wal, nullptr);
        // The limit is tested after a try, so a timeout of 0 still makes one attempt. waited adds
        // up the pauses alone, not the time spent in the attempts.
        if ((rc & 0xFF) != SQLITE_BUSY || waited >= BusyTimeoutMs()) {
            return rc;
        }
        sqlite3_sleep(kPauseMs);
    }
}

DWORD Clamped(int64_t value) { return value < 0 ? 0 : value > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<DWORD>(value); }

// interface_size(type, data): the size RegQueryValueExW delivers for stored
// data, so that the longest value of a key is found in one query.
void InterfaceSizeFunction(sqlite3_context* context, int, sqlite3_value** arguments)
{
    auto type = static_cast<DWORD>(sqlite3_value_int64(arguments[0]));
    // The blob is fetched before its size, as SQLite asks, because fetching may convert the value.
    // Empty data gives a null pointer with size 0, and InterfaceSize then reads nothing.
    const void* data = sqlite3_value_blob(arguments[1]);
    auto size = static_cast<size_t>(sqlite3_value_bytes(arguments[1]));
    uint64_t result = registry_data::InterfaceSize(type, data, size);
    sqlite3_result_int64(context, static_cast<sqlite3_int64>(result));
}

}  // namespace

// A prepared statement of the store's cache, reset when it goes out of scope.
class iRegistryStore::Statement {
public:
    Statement(iRegistryStore& store, sqlite3_stmt* statement) : m_store(store), m_statement(statement) {}
    Statement(Statement&& other) noexcept : m_store(other.m_store), m_statement(other.m_statement)
    {
        other.m_statement = nullptr;
    }
    // Resets but does not finalize, because the cache keeps the statement. A statement left at a
    // row would hold its read transaction open past COMMIT, and old bindings would still be set at
    // the next use of the same SQL.
    ~Statement()
    {
        if (m_statement != nullptr) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }

    Statement& Bind(int index, int64_t value)
    {
        Check(sqlite3_bind_int64(m_statement, index, value));
        return *this;
    }
    Statement& Bind(int index, const std::string& text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text. Callers bind temporaries such as
        // Fold(name), which are gone before Step runs.
        Check(sqlite3_bind_text(m_statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int index, const std::string& bytes)
    {
        // data() is not null even for an empty string, so empty data is stored as an empty blob
        // and not as NULL, which the column forbids.
        Check(sqlite3_bind_blob(m_statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool Step()
    {
        int rc = sqlite3_step(m_statement);
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            m_store.Fail(rc, sqlite3_sql(m_statement));
        }
        return false;
    }
    int64_t Integer(int column) { return sqlite3_column_int64(m_statement, column); }
    bool IsNull(int column) { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }
    std::wstring Text(int column)
    {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        int size = sqlite3_column_bytes(m_statement, column);
        return text != nullptr ? PlatformUtf8ToWide(std::string(reinterpret_cast<const char*>(text), size)) : std::wstring();
    }
    std::string Utf8(int column)
    {
        const unsigned char* text = sqlite3_column_text(m_statement, column);
        int size = sqlite3_column_bytes(m_statement, column);
        return text != nullptr ? std::string(reinterpret_cast<const char*>(text), size) : std::string();
    }
    std::string Blob(int column)
    {
        // SQLite returns a null pointer for a blob of length 0, so empty value data comes back as
        // an empty string here.
        const void* data = sqlite3_column_blob(m_statement, column);
        int size = sqlite3_column_bytes(m_statement, column);
        return data != nullptr ? std::string(static_cast<const char*>(data), size) : std::string();
    }

private:
    void Check(int rc)
    {
        if (rc != SQLITE_OK) {
            m_store.Fail(rc, sqlite3_sql(m_statement));
        }
    }

    iRegistryStore& m_store;
    sqlite3_stmt* m_statement;
};

const char* iRegistryStore::HiveName(int slot) { return HasHive(slot) ? kHiveNames[slot] : nullptr; }

std::shared_ptr<iRegistryStore> iRegistryStore::Current(LONG& error)
{
    // The variables that select the store, read again only when the
    // environment changed (asked at every registry call, several a file of
    // a task); never destroyed: registry calls may come from static
    // destructors.
    struct State {
        std::mutex mutex;
        PlatformEnvironmentWatch selectors{"VELMO_REGISTRY", "VELMO_ROOT", "HOME"};
        std::string selector[3];
        std::shared_ptr<iRegistryStore> store;
    };
    static State* state = new State();

    std::lock_guard<std::mutex> lock(state->mutex);
    if (state->store != nullptr && state->selectors.AsRead()) {
        error = ERROR_SUCCESS;
        return state->store;
    }
    // The first selector that is set decides the path alone (see
    // PlatformRegistryPath): those after it count as unset.
    state->selectors.Read();
    const char* values[3] = {"", "", ""};
    for (int i = 0; i < 3; ++i) {
        const char* value = state->selectors.Value(i);
        if (value != nullptr && *value != '\0') {
            values[i] = value;
            break;
        }
    }
    // With VELMO_REGISTRY set, a new HOME leaves values as {path, "", ""}, equal to what was
    // saved, and the open store is kept.
    bool same = state->store != nullptr;
    for (int i = 0; same && i < 3; ++i) {
        same = state->selector[i] == values[i];
    }
    if (same) {
        error = ERROR_SUCCESS;
        return state->store;
    }
    auto store = std::make_shared<iRegistryStore>(PlatformRegistryPath());
    error = store->OpenDatabase();
    if (error != ERROR_SUCCESS) {
        // The next call tries again, as long as the selectors stay.
        state->selectors.Forget();
        return nullptr;
    }
    // Saved only after a successful opening: otherwise a later call could take the failed choice
    // for the store in hand.
    for (int i = 0; i < 3; ++i) {
        state->selector[i] = values[i];
    }
    state->store = store;
    return store;
}

iRegistryStore::iRegistryStore(std::string path) : m_path(std::move(path)) {}

iRegistryStore::~iRegistryStore()
{
    // sqlite3_close refuses with SQLITE_BUSY while a prepared statement exists, so the cache is
    // finalized first.
    for (auto& entry : m_statements) {
        sqlite3_finalize(entry.second);
    }
    if (m_db != nullptr) {
        sqlite3_close(m_db);
    }
}

void iRegistryStore::Fail(int rc, const char* what)
{
    // The message is taken first, since sqlite3_errmsg describes the latest call on the
    // connection. Without a connection only the code can be explained.
    std::string line = "registry store " + m_path + ": " + (m_db != nullptr ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc)) +
                       " (" + (what != nullptr ? what : "") + ")\n";
    OutputDebugStringA(line.c_str());
    throw Failure{Win32FromSqlite(rc, m_writing)};
}

void iRegistryStore::Execute(const char* sql)
{
    int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        Fail(rc, sql);
    }
}

// Returns the cached statement for the SQL text, compiling it at first use. Two live Statements of
// the same text would share one sqlite3_stmt, bindings and position included, so the first must go
// out of scope before the text is prepared again.
iRegistryStore::Statement iRegistryStore::Prepare(const char* sql)
{
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return Statement(*this, found->second);
    }
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        Fail(rc, sql);
    }
    m_statements.emplace(sql, statement);
    return Statement(*this, statement);
}

// The transaction for steps of OpenDatabase, which already holds m_mutex: Run would lock it a
// second time. Unlike Run it lets the exception go on after the rollback, for the caller to judge.
template <typename Body>
void iRegistryStore::InWriteTransaction(Body&& body)
{
    m_writing = true;
    Execute("BEGIN IMMEDIATE");
    // Begin expects the write lock, which BEGIN IMMEDIATE has just taken; a plain BEGIN would take
    // it only at the first write.
    m_changes.Begin();
    try {
        body();
        Execute("COMMIT");
    } catch (...) {
        // Called directly because Execute could throw from inside the handler and replace the
        // first error.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_changes.End();
        m_writing = false;
        throw;
    }
    m_changes.End();
    m_writing = false;
}

LONG iRegistryStore::OpenDatabase()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t slash = m_path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        PlatformMakeDirectories(m_path.substr(0, slash));
    }
    PlatformSqliteSetUp();
    try {
        // NOMUTEX leaves out SQLite's own locking of the connection, so its use by several threads
        // rests on m_mutex.
        int rc = sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            Fail(rc, "open");
        }
        sqlite3_extended_result_codes(m_db, 1);
        int created = sqlite3_create_function_v2(m_db, "interface_size", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                                 InterfaceSizeFunction, nullptr, nullptr, nullptr);
        if (created != SQLITE_OK) {
            Fail(created, "interface_size");
        }
        sqlite3_busy_timeout(m_db, BusyTimeoutMs());
        bool wal = false;
        rc = SwitchToWal(m_db, wal);
        if (rc != SQLITE_OK) {
            Fail(rc, "PRAGMA journal_mode=WAL");
        }
        if (!wal) {
            OutputDebugStringA(("registry store " + m_path + ": WAL journal not available\n").c_str());
            return ERROR_CANTOPEN;
        }
        // Committed changes survive a crash of the process; RegFlushKey
        // writes them through to the disk.
        Execute("PRAGMA synchronous=NORMAL");
        int version = 0;
        {
            // The inner scope resets this statement before CreateSchema prepares the same text and
            // gets the same cached object.
            Statement read = Prepare("PRAGMA user_version");
            if (read.Step()) {
                version = static_cast<int>(read.Integer(0));
            }
        }
        m_changes.Open(m_path);
        if (version == 0) {
            InWriteTransaction([this] { CreateSchema(); });
        } else if (version > kSchemaVersion) {
            OutputDebugStringA(("registry store " + m_path + ": written by a newer version\n").c_str());
            return ERROR_BADDB;
        }
        EnsureIndexes();
        // Hives are the rows with parent 0. AUTOINCREMENT ids start at 1, so 0 is free to mean "no
        // parent" here and "not found" in m_hives.
        Statement hives = Prepare("SELECT id, name FROM keys WHERE parent = 0");
        while (hives.Step()) {
            std::string name = Utf8(hives.Text(1));
            for (int slot = 0; slot < kHiveSlots; ++slot) {
                if (HasHive(slot) && name == kHiveNames[slot]) {
                    m_hives[slot] = hives.Integer(0);
                }
            }
        }
        for (int slot = 0; slot < kHiveSlots; ++slot) {
            if (HasHive(slot) && m_hives[slot] == 0) {
                return ERROR_BADDB;
            }
        }
        return ERROR_SUCCESS;
    } catch (const Failure& failure) {
        return failure.code;
    }
}

void iRegistryStore::CreateSchema()
{
    // Another process may have created it while this one waited for the lock.
    {
        Statement read = Prepare("PRAGMA user_version");
        if (read.Step() && read.Integer(0) != 0) {
            return;
        }
    }
    // AUTOINCREMENT keeps the id of a deleted key from being given out again: an old handle finds
    // its id missing and gets ERROR_KEY_DELETED instead of reaching a newer key.
    Execute(
        "CREATE TABLE IF NOT EXISTS keys("
        " id INTEGER PRIMARY KEY AUTOINCREMENT,"
        " parent INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " class TEXT NOT NULL DEFAULT '',"
        " last_write INTEGER NOT NULL,"
        " names_serial INTEGER NOT NULL DEFAULT 0,"
        " values_serial INTEGER NOT NULL DEFAULT 0,"
        " UNIQUE(parent, fold));"
        "CREATE TABLE IF NOT EXISTS key_values("
        " key INTEGER NOT NULL,"
        " name TEXT NOT NULL,"
        " fold TEXT NOT NULL,"
        " type INTEGER NOT NULL,"
        " data BLOB NOT NULL,"
        " UNIQUE(key, fold));"
        "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
        "INSERT OR IGNORE INTO meta VALUES('serial', 0);");
    ULONGLONG now = Now();
    for (int slot = 0; slot < kHiveSlots; ++slot) {
        if (HasHive(slot)) {
            // ?1 fills name and fold alike, since the hive names are upper case already.
            Prepare("INSERT OR IGNORE INTO keys(parent, name, fold, last_write) VALUES(0, ?1, ?1, ?2)")
                .Bind(1, std::string(kHiveNames[slot]))
                .Bind(2, static_cast<int64_t>(now))
                .Step();
        }
    }
    // Set in the same transaction as the tables, so a failure on the way rolls back both and the
    // next opening starts again from 0.
    Execute(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
}

void iRegistryStore::EnsureIndexes()
{
    // Values enumerate in creation (row) order: without this index every
    // step of an enumeration would sort the key's values. Stores made
    // before it get it here; programs of any version can use them.
    if (Prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'key_values_by_key'").Step()) {
        return;
    }
    try {
        InWriteTransaction([this] { Execute("CREATE INDEX IF NOT EXISTS key_values_by_key ON key_values(key)"); });
    } catch (const Failure&) {
        // A store this process may only read (or a busy one) works without
        // it, only slower; a later opening adds it.
    }
}


// Runs body in one transaction under m_mutex; write decides whether the write lock is taken at the
// start. The mutex is not recursive, so a body must not call a method that uses Run itself: it
// calls CreateIn, DeleteTreeIn, SetValueIn or DeleteValueIn, which leave locking and transaction
// to their caller.
template <typename Body>
LONG iRegistryStore::Run(bool write, Body&& body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writing = write;
    bool counting = false;
    try {
        // A read also gets a transaction, so that its several queries see one state of the
        // database while other processes write.
        Execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (write) {
            m_changes.Begin();
            counting = true;
        }
        LONG result = body();
        // An error code undoes what body wrote, just as a Failure does. DeleteTreeIn counts on
        // this when it finds only after its deletions that the target is a hive.
        Execute(result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
        if (counting) {
            m_changes.End();
        }
        m_writing = false;
        return result;
    } catch (const Failure& failure) {
        // BEGIN may have failed, or SQLite may have rolled back by itself after an error such as a
        // full disk; ROLLBACK would then fail.
        if (!sqlite3_get_autocommit(m_db)) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        if (counting) {
            m_changes.End();
        }
        m_writing = false;
        return failure.code;
    }
}

bool iRegistryStore::Alive(int64_t key)
{
    return Prepare("SELECT 1 FROM keys WHERE id = ?1").Bind(1, key).Step();
}

void iRegistryStore::RequireAlive(int64_t key)
{
    if (!Alive(key)) {
        throw Failure{ERROR_KEY_DELETED};
    }
}

bool iRegistryStore::FindChild(int64_t parent, const std::wstring& name, int64_t& child)
{
    Statement find = Prepare("SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
    find.Bind(1, parent).Bind(2, Fold(name));
    if (!find.Step()) {
        return false;
    }
    child = find.Integer(0);
    return true;
}

// Follows path by name from base; an empty path answers base itself. On a miss id stays at the
// deepest key found: for A\B\C without B, id is A and missingAt is 1, which is where CreateIn goes
// on.
bool iRegistryStore::Walk(int64_t base, const std::vector<std::wstring>& path, int64_t& id, size_t* missingAt)
{
    RequireAlive(base);
    id = base;
    for (size_t i = 0; i < path.size(); ++i) {
        int64_t child = 0;
        if (!FindChild(id, path[i], child)) {
            if (missingAt != nullptr) {
                *missingAt = i;
            }
            return false;
        }
        id = child;
    }
    return true;
}

int64_t iRegistryStore::NextSerial()
{
    // One counter serves the whole store, so a later stamp is larger than the earlier ones. SQLite
    // finishes the UPDATE before it returns the RETURNING row, so one Step is enough.
    Statement next = Prepare("UPDATE meta SET value = value + 1 WHERE name = 'serial' RETURNING value");
    return next.Step() ? next.Integer(0) : 0;
}

void iRegistryStore::Touch(int64_t key, bool names)
{
    // names true stands for a change among the subkeys, false for one among the values. With
    // separate serials, setting a value leaves the cursor of a subkey enumeration in force.
    Prepare(names ? "UPDATE keys SET last_write = ?2, names_serial = ?3 WHERE id = ?1"
                  : "UPDATE keys SET last_write = ?2, values_serial = ?3 WHERE id = ?1")
        .Bind(1, key)
        .Bind(2, static_cast<int64_t>(Now()))
        .Bind(3, NextSerial())
        .Step();
}

size_t iRegistryStore::Depth(int64_t key)
{
    // Counted up to one past the limit: that is all a caller needs to know,
    // and a damaged store with a loop in it cannot make this run forever.
    Statement depth =
        Prepare("WITH RECURSIVE up(id, depth) AS (SELECT parent, 0 FROM keys WHERE id = ?1"
                " UNION ALL SELECT keys.parent, up.depth + 1 FROM keys JOIN up ON keys.id = up.id WHERE up.depth <= ?2)"
                " SELECT max(depth) FROM up");
    // A hive has depth 0. For A\B under a hive the walk yields A with 0, the hive with 1 and
    // parent 0 with 2, so B has depth 2.
    depth.Bind(1, key).Bind(2, static_cast<int64_t>(kPlatformRegMaxKeyDepth));
    return depth.Step() ? static_cast<size_t>(depth.Integer(0)) : 0;
}

LONG iRegistryStore::Open(int64_t base, const std::vector<std::wstring>& path, int64_t& id)
{
    return Run(false, [&]() -> LONG { return Walk(base, path, id) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
}

LONG iRegistryStore::Create(int64_t base, const std::vector<std::wstring>& path, const std::wstring& className,
                            int64_t& id, bool& created)
{
    // Most calls find the key: look without taking the write lock first.
    created = false;
    LONG found = Run(false, [&]() -> LONG { return Walk(base, path, id) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
    if (found != ERROR_FILE_NOT_FOUND) {
        return found;
    }
    // Another process may have created the key between the two transactions, so CreateIn walks the
    // path again and then answers created as false.
    return Run(true, [&]() -> LONG { return CreateIn(base, path, className, id, created); });
}

LONG iRegistryStore::CreateIn(int64_t base, const std::vector<std::wstring>& path, const std::wstring& className,
                              int64_t& id, bool& created)
{
    size_t missingAt = 0;
    created = !Walk(base, path, id, &missingAt);
    if (!created) {
        return ERROR_SUCCESS;
    }
    // Checked before the first insert, counting the keys still to come: with the deepest existing
    // key at depth 2 and three of four names missing, the new depth is 2 + 3 = 5.
    if (Depth(id) + (path.size() - missingAt) > kPlatformRegMaxKeyDepth) {
        return ERROR_INVALID_PARAMETER;
    }
    // Only the deepest existing key needs the touch; the new ones get their serials when inserted,
    // and nobody else sees them before the commit.
    Touch(id, true);
    for (size_t i = missingAt; i < path.size(); ++i) {
        bool last = i + 1 == path.size();
        Statement insert =
            Prepare("INSERT INTO keys(parent, name, fold, class, last_write, names_serial, values_serial)"
                    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6) RETURNING id");
        // The class belongs to the last key of the path; those made on the way get an empty one.
        // ?6 starts both serials at the same new number.
        insert.Bind(1, id)
            .Bind(2, Utf8(path[i]))
            .Bind(3, Fold(path[i]))
            .Bind(4, last ? Utf8(className) : std::string())
            .Bind(5, static_cast<int64_t>(Now()))
            .Bind(6, NextSerial());
        if (!insert.Step()) {
            return ERROR_CANTWRITE;
        }
        id = insert.Integer(0);
    }
    return ERROR_SUCCESS;
}

LONG iRegistryStore::DeleteKey(int64_t base, const std::vector<std::wstring>& path)
{
    return Run(true, [&]() -> LONG {
        int64_t target = 0;
        if (!Walk(base, path, target)) {
            return ERROR_FILE_NOT_FOUND;
        }
        if (Prepare("SELECT 1 FROM keys WHERE parent = ?1").Bind(1, target).Step()) {
            return ERROR_ACCESS_DENIED;
        }
        Statement parent = Prepare("SELECT parent FROM keys WHERE id = ?1");
        parent.Bind(1, target).Step();
        // Read before the rows go, since the parent can no longer be found from a deleted key.
        int64_t parentId = parent.Integer(0);
        Prepare("DELETE FROM key_values WHERE key = ?1").Bind(1, target).Step();
        Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, target).Step();
        Touch(parentId, true);
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::DeleteTree(int64_t base, const std::vector<std::wstring>& path, bool keepTop)
{
    return Run(true, [&]() -> LONG { return DeleteTreeIn(base, path, keepTop); });
}

LONG iRegistryStore::DeleteTreeIn(int64_t base, const std::vector<std::wstring>& path, bool keepTop)
{
    int64_t target = 0;
    if (!Walk(base, path, target)) {
        return ERROR_FILE_NOT_FOUND;
    }
    // Values go first because they are found by walking the keys. below leaves out the target
    // itself, so its own values need the second condition, and its row survives the next statement
    // until keepTop is looked at.
    Prepare("WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
            " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
            " DELETE FROM key_values WHERE key IN below OR key = ?1")
        .Bind(1, target)
        .Step();
    Prepare("WITH RECURSIVE below(id) AS (SELECT id FROM keys WHERE parent = ?1"
            " UNION ALL SELECT keys.id FROM keys JOIN below ON keys.parent = below.id)"
            " DELETE FROM keys WHERE id IN below")
        .Bind(1, target)
        .Step();
    if (keepTop) {
        Touch(target, true);
        Touch(target, false);
        return ERROR_SUCCESS;
    }
    Statement parent = Prepare("SELECT parent FROM keys WHERE id = ?1");
    parent.Bind(1, target).Step();
    int64_t parentId = parent.Integer(0);
    if (parentId == 0) {
        return ERROR_ACCESS_DENIED;  // a hive stays
    }
    Prepare("DELETE FROM keys WHERE id = ?1").Bind(1, target).Step();
    Touch(parentId, true);
    return ERROR_SUCCESS;
}

LONG iRegistryStore::QueryValue(int64_t key, const std::wstring& name, ValueEntry& value)
{
    return Run(false, [&]() -> LONG {
        // Separates a deleted key, ERROR_KEY_DELETED, from a missing value, ERROR_FILE_NOT_FOUND.
        // The data are returned as stored, not in the interface form.
        RequireAlive(key);
        Statement query = Prepare("SELECT name, type, data FROM key_values WHERE key = ?1 AND fold = ?2");
        query.Bind(1, key).Bind(2, Fold(name));
        if (!query.Step()) {
            return ERROR_FILE_NOT_FOUND;
        }
        value.name = query.Text(0);
        value.type = static_cast<DWORD>(query.Integer(1));
        value.data = query.Blob(2);
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::SetValue(int64_t key, const std::wstring& name, DWORD type, const std::string& data)
{
    return Run(true, [&]() -> LONG {
        RequireAlive(key);
        SetValueIn(key, name, type, data);
        return ERROR_SUCCESS;
    });
}

void iRegistryStore::SetValueIn(int64_t key, const std::wstring& name, DWORD type, const std::string& data)
{
    // An existing value keeps its spelling and its place in the enumeration.
    Prepare("INSERT INTO key_values(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data")
        .Bind(1, key)
        .Bind(2, Utf8(name))
        .Bind(3, Fold(name))
        .Bind(4, static_cast<int64_t>(type))
        .BindBlob(5, data)
        .Step();
    Touch(key, false);
}

LONG iRegistryStore::DeleteValue(int64_t key, const std::wstring& name)
{
    return Run(true, [&]() -> LONG {
        RequireAlive(key);
        return DeleteValueIn(key, name);
    });
}

LONG iRegistryStore::DeleteValueIn(int64_t key, const std::wstring& name)
{
    Prepare("DELETE FROM key_values WHERE key = ?1 AND fold = ?2").Bind(1, key).Bind(2, Fold(name)).Step();
    // Has to be read before Touch, whose updates would replace the count. A missing value leaves
    // the serial and the write time alone.
    if (sqlite3_changes(m_db) == 0) {
        return ERROR_FILE_NOT_FOUND;
    }
    Touch(key, false);
    return ERROR_SUCCESS;
}

int64_t iRegistryStore::Serial(int64_t key, bool names)
{
    Statement self =
        Prepare(names ? "SELECT names_serial FROM keys WHERE id = ?1" : "SELECT values_serial FROM keys WHERE id = ?1");
    if (!self.Bind(1, key).Step()) {
        throw Failure{ERROR_KEY_DELETED};
    }
    return self.Integer(0);
}

namespace {

// The query of one entry of an enumeration (select ends with its WHERE
// clause; ?2 is bound to the cursor's entry, or to the index): the entry
// after the cursor's when the cursor stands just before the index, the
// cursor's own for its index, else counted from the first.
std::string EnumQuery(std::string select, const char* order, DWORD index, const iRegistryStore::EnumCursor* cursor,
                      int64_t serial, bool& fromCursor)
{
    // The serial shows whether the list is still the one the cursor was placed in. With the cursor
    // at index 4, index 5 takes the next row after it and index 4 the same row again; another
    // index, or a changed serial, counts rows from the start with OFFSET.
    fromCursor = cursor != nullptr && cursor->valid && cursor->serial == serial &&
                 (index == cursor->index + 1 || index == cursor->index);
    if (!fromCursor) {
        return select + " ORDER BY " + order + " LIMIT 1 OFFSET ?2";
    }
    if (index == cursor->index) {
        return select + " AND " + order + " = ?2";
    }
    return select + " AND " + order + " > ?2 ORDER BY " + order + " LIMIT 1";
}

}  // namespace

LONG iRegistryStore::EnumKey(int64_t key, DWORD index, KeyEntry& entry, EnumCursor* cursor)
{
    return Run(false, [&]() -> LONG {
        int64_t serial = Serial(key, true);
        bool fromCursor = false;
        Statement query = Prepare(EnumQuery("SELECT name, class, last_write, fold FROM keys WHERE parent = ?1", "fold",
                                            index, cursor, serial, fromCursor)
                                      .c_str());
        query.Bind(1, key);
        if (fromCursor) {
            query.Bind(2, cursor->fold);
        } else {
            query.Bind(2, static_cast<int64_t>(index));
        }
        if (!query.Step()) {
            return ERROR_NO_MORE_ITEMS;
        }
        entry.name = query.Text(0);
        entry.className = query.Text(1);
        entry.lastWrite = static_cast<ULONGLONG>(query.Integer(2));
        // Moved only after an entry was found, so running off the end leaves the cursor as it was.
        // The serial saved is the one read in this same transaction.
        if (cursor != nullptr) {
            *cursor = EnumCursor{true, index, serial, query.Utf8(3), 0};
        }
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::EnumValue(int64_t key, DWORD index, ValueEntry& entry, EnumCursor* cursor)
{
    return Run(false, [&]() -> LONG {
        int64_t serial = Serial(key, false);
        bool fromCursor = false;
        Statement query = Prepare(EnumQuery("SELECT name, type, data, rowid FROM key_values WHERE key = ?1", "rowid",
                                            index, cursor, serial, fromCursor)
                                      .c_str());
        query.Bind(1, key).Bind(2, fromCursor ? cursor->row : static_cast<int64_t>(index));
        if (!query.Step()) {
            return ERROR_NO_MORE_ITEMS;
        }
        entry.name = query.Text(0);
        entry.type = static_cast<DWORD>(query.Integer(1));
        entry.data = query.Blob(2);
        if (cursor != nullptr) {
            *cursor = EnumCursor{true, index, serial, std::string(), query.Integer(3)};
        }
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::QueryInfo(int64_t key, KeyInfo& info)
{
    return Run(false, [&]() -> LONG {
        info = KeyInfo();
        {
            Statement self = Prepare("SELECT class, last_write FROM keys WHERE id = ?1");
            self.Bind(1, key);
            if (!self.Step()) {
                return ERROR_KEY_DELETED;
            }
            info.className = self.Text(0);
            info.lastWrite = static_cast<ULONGLONG>(self.Integer(1));
        }
        // length() counts characters, which are WCHARs here.
        Statement subKeys = Prepare("SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(length(class)), 0)"
                                    " FROM keys WHERE parent = ?1");
        // An aggregate without GROUP BY returns one row even when nothing matches, so Step needs
        // no test, and coalesce turns the missing maximum into 0.
        subKeys.Bind(1, key).Step();
        info.subKeys = Clamped(subKeys.Integer(0));
        info.maxSubKeyLength = Clamped(subKeys.Integer(1));
        info.maxClassLength = Clamped(subKeys.Integer(2));
        // Only string data differ in size between store and interface; the
        // others are measured without reading them.
        Statement values =
            Prepare("SELECT count(*), coalesce(max(length(name)), 0), coalesce(max(CASE WHEN type IN (1, 2, 7)"
                    " THEN interface_size(type, data) ELSE length(data) END), 0) FROM key_values WHERE key = ?1");
        // The types listed in the query have to stay those of IsStringType: "A" with its null is 4
        // bytes in the store but 8 at the interface.
        values.Bind(1, key).Step();
        info.values = Clamped(values.Integer(0));
        info.maxValueNameLength = Clamped(values.Integer(1));
        info.maxValueLength = Clamped(values.Integer(2));
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::Apply(const std::vector<Change>& changes, size_t& failedAt)
{
    // A failure of the transaction itself (a busy store) is no step's.
    failedAt = changes.size();
    return Run(true, [&]() -> LONG {
        // Value steps mostly follow the step of their key: its id is kept
        // until a deletion may have taken it away.
        const Change* keyOf = nullptr;
        int64_t keyId = 0;
        for (size_t i = 0; i < changes.size(); ++i) {
            // Noted before the step runs, so that an exception out of it also leaves the right
            // index behind.
            failedAt = i;
            const Change& change = changes[i];
            if (change.kind == Change::kDeleteTree) {
                keyOf = nullptr;
                LONG result = DeleteTreeIn(change.base, change.path, false);
                if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
                    return result;
                }
                continue;
            }
            // CreateIn finds or makes the key for both kinds of value step, so deleting a value
            // below a missing key creates that key. Comparing with the last key saves the walk for
            // a run of steps on one path.
            if (keyOf == nullptr || keyOf->base != change.base || keyOf->path != change.path) {
                bool created = false;
                LONG result = CreateIn(change.base, change.path, std::wstring(), keyId, created);
                if (result != ERROR_SUCCESS) {
                    return result;
                }
                keyOf = &change;
            }
            if (change.kind == Change::kSetValue) {
                SetValueIn(keyId, change.name, change.type, change.data);
            } else if (change.kind == Change::kDeleteValue) {
                LONG result = DeleteValueIn(keyId, change.name);
                if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
                    return result;
                }
            }
        }
        // Past the last step again: if COMMIT fails now, no single step is to blame.
        failedAt = changes.size();
        return ERROR_SUCCESS;
    });
}

LONG iRegistryStore::Flush()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A checkpoint syncs the journal and then the database file.
    int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return rc == SQLITE_OK ? ERROR_SUCCESS : Win32FromSqlite(rc, true);
}

LONG iRegistryStore::ChangeCount(int64_t& count)
{
    return Run(false, [&]() -> LONG {
        Statement query = Prepare("SELECT value FROM meta WHERE name = 'serial'");
        count = query.Step() ? query.Integer(0) : 0;
        return ERROR_SUCCESS;
    });
}

bool iRegistryStore::SettledChangeMark(std::string& mark) const
{
    uint64_t count = 0;
    if (!m_changes.Settled(count)) {
        return false;
    }
    // Room for the two characters and the 20 digits of the largest 64-bit count. With path
    // "/r/reg" and count 12 the mark reads "/r/reg|c12".
    char digits[24] = {'|', 'c'};
    char* end = std::to_chars(digits + 2, digits + sizeof(digits), count).ptr;
    mark.assign(m_path).append(digits, static_cast<size_t>(end - digits));
    return true;
}

LONG iRegistryStore::ChangeMark(int64_t key, bool subtree, DWORD filter, std::string& mark)
{
    return Run(false, [&]() -> LONG {
        if (!Alive(key)) {
            // A fixed text and not an error, so that a mark taken while the key existed differs
            // from it.
            mark = "deleted";
            return ERROR_SUCCESS;
        }
        Statement query = Prepare(
            subtree ? "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id)"
                      " SELECT count(*), max(names_serial), max(values_serial) FROM keys WHERE id IN tree"
                    : "SELECT 1, names_serial, values_serial FROM keys WHERE id = ?1");
        // For a subtree the maxima are enough: each stamp is larger than those before it, so a
        // change anywhere below raises one of them.
        query.Bind(1, key).Step();
        mark.clear();
        // With both filters the mark looks like "k3 n17 v12": number of keys, names serial, values
        // serial.
        if (filter & REG_NOTIFY_CHANGE_NAME) {
            mark += "k" + std::to_string(query.Integer(0)) + " n" + std::to_string(query.Integer(1));
        }
        if (filter & REG_NOTIFY_CHANGE_LAST_SET) {
            mark += " v" + std::to_string(query.Integer(2));
        }
        return ERROR_SUCCESS;
    });
}
