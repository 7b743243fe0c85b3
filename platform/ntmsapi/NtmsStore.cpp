/*
 * Keeps a virtual tape library (libraries, drives, pools, tapes, mount requests) in one SQLite
 * database that several processes can share, with the tape contents as image files beside it.
 * Callers get the store from Shared, which opens it and creates the schema. Methods that use the
 * database take the recursive mutex, and those that write wrap their work in a Transaction, ending
 * with bump calls so that ChangeCount shows which kinds of object changed. A mount is queued by
 * QueueMount and then polled through StepMount until a drive is granted; DriveBinding tells the
 * tape layer which image a drive holds.
 */
#include "ntmsapi/NtmsStore.h"

#include <signal.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "private/iNtmsSql.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Sqlite.h"

namespace {

// Runs on each opening of a store, so every statement has to be harmless when its table exists. An
// object has a row in objects and, for most kinds, one with the same id in the table of its kind;
// both have to be added and removed together. Several inserts below give values without column
// names, so the order of columns here is part of their meaning. The tables keep SQLite's implicit
// rowid, which the queries use as order of insertion.
const char* const kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS objects(id BLOB PRIMARY KEY, type INTEGER NOT NULL, name TEXT NOT NULL DEFAULT '',
    description TEXT NOT NULL DEFAULT '', enabled INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS libraries(id BLOB PRIMARY KEY, libtype INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS media_types(id BLOB PRIMARY KEY, code INTEGER NOT NULL, device_type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS library_types(library BLOB NOT NULL, media_type BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS drives(id BLOB PRIMARY KEY, library BLOB NOT NULL, number INTEGER NOT NULL,
    partition BLOB, in_use INTEGER NOT NULL DEFAULT 0, mounts INTEGER NOT NULL DEFAULT 0,
    present INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS pools(id BLOB PRIMARY KEY, parent BLOB, pool_type INTEGER NOT NULL, media_type BLOB,
    policy INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS physical(id BLOB PRIMARY KEY, pool BLOB, library BLOB, media_type BLOB,
    image TEXT NOT NULL DEFAULT '', wp INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS partitions(id BLOB PRIMARY KEY, physical BLOB NOT NULL, logical BLOB,
    state INTEGER NOT NULL, capacity INTEGER NOT NULL, label_type TEXT NOT NULL DEFAULT '', label_id BLOB,
    label BLOB, mounts INTEGER NOT NULL DEFAULT 0, allocations INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS logical(id BLOB PRIMARY KEY, partition BLOB NOT NULL, pool BLOB);
CREATE TABLE IF NOT EXISTS attributes(object BLOB NOT NULL, name TEXT NOT NULL, value BLOB NOT NULL,
    PRIMARY KEY(object, name));
CREATE TABLE IF NOT EXISTS librequests(id BLOB PRIMARY KEY, operation INTEGER NOT NULL, state INTEGER NOT NULL,
    partition BLOB, drive BLOB, library BLOB, priority INTEGER NOT NULL, options INTEGER NOT NULL,
    pid INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS oprequests(id BLOB PRIMARY KEY, request INTEGER NOT NULL, state INTEGER NOT NULL,
    message TEXT NOT NULL, arg1 BLOB, arg2 BLOB);
CREATE TABLE IF NOT EXISTS counters(type INTEGER PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS settings(name TEXT PRIMARY KEY, value INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS subscriptions(detection TEXT NOT NULL, object BLOB NOT NULL, type INTEGER NOT NULL);
)SQL";

// How long a statement waits for another connection's lock before it fails: 30000 ms, half a
// minute.
constexpr int kBusyTimeoutMs = 30000;

// Makes a random id in the version 4 layout.
GUID NewId()
{
    GUID id{};
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, or be interrupted by a signal; the loop
    // continues from what it has until all 16 are filled.
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
        }
    }
    // The upper four bits become the version and the lower four stay random: 0xAB turns into 0x4B.
    // The next line fixes the upper two bits in the same way, so 0xFF turns into 0xBF.
    bytes[7] = static_cast<unsigned char>((bytes[7] & 0x0f) | 0x40);  // version 4 (Data3's high byte)
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::memcpy(&id, bytes, sizeof(id));
    return id;
}

template <size_t N>
void CopyText(WCHAR (&target)[N], const std::wstring& text)
{
    // Room for the terminator is kept, so a text too long for the field is cut to N - 1
    // characters; the call reports nothing about it.
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::wmemcpy(target, text.data(), n);
    target[n] = 0;
}

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

// Number 3 gives \\.\Tape3. PlatformNtmsTapeDriveTable::Find parses the digits of such a name back
// into the number.
std::wstring DriveDeviceName(int64_t number) { return L"\\\\.\\Tape" + std::to_wstring(number); }

// Whether the process that made a request is gone (killed, never to end
// what it started).
bool ProcessEnded(int64_t pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

}  // namespace

// The connection and the helpers that work on it. The helpers do not lock: the public method that
// calls them holds the mutex, and for changes it also holds the transaction.
struct PlatformNtmsStore::Impl {
    sqlite3* db = nullptr;
    // Recursive because public methods call one another under the lock, as FindByName does with
    // PoolPath.
    std::recursive_mutex mutex;

    // Closing a null connection is a no-op in SQLite, so a store that was not opened can be
    // destroyed too.
    ~Impl() { sqlite3_close_v2(db); }

    bool exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // One write transaction; rolled back unless committed.
    class Transaction {
    public:
        // IMMEDIATE takes the write lock at the start, so what a method reads before it writes
        // cannot be changed by another process in between. Transactions do not nest: SQLite
        // refuses a BEGIN inside another one, so a method that holds one must not call a method
        // that starts its own.
        explicit Transaction(Impl& impl) : m_impl(impl), m_open(impl.exec("BEGIN IMMEDIATE")) {}
        ~Transaction()
        {
            if (m_open) {
                m_impl.exec("ROLLBACK");
            }
        }
        bool open() const { return m_open; }
        // Ends the transaction with the method's result. Status 0 commits; another status is
        // handed back unchanged, which lets callers write "return
        // tx.commit(ERROR_OBJECT_NOT_FOUND)" to roll back and report in one step. If BEGIN had
        // failed, the database error takes precedence over the status given.
        DWORD commit(DWORD status = 0)
        {
            if (!m_open) {
                return ERROR_DATABASE_FAILURE;
            }
            if (status != 0) {
                return status;  // the destructor rolls back
            }
            // Cleared first, so the destructor does not roll back a second time; a COMMIT that
            // fails is rolled back right here.
            m_open = false;
            return m_impl.exec("COMMIT") ? 0 : (m_impl.exec("ROLLBACK"), ERROR_DATABASE_FAILURE);
        }

    private:
        Impl& m_impl;
        bool m_open;
    };

    // Counts one change to a kind of object. The first call inserts 1 and later ones add to it. It
    // runs inside the caller's transaction, so a change that is rolled back is not counted. It
    // also overwrites sqlite3_changes, which must therefore be read before this call.
    void bump(DWORD type)
    {
        iNtmsStatement s(db, "INSERT INTO counters VALUES(?1, 1) ON CONFLICT(type) DO UPDATE SET value = value + 1");
        s.bind(1, static_cast<int64_t>(type)).run();
    }

    // Adds only the common row; description and enabled take the schema's defaults, an empty text
    // and 1. The caller adds the row in the table of the kind.
    bool addObject(const GUID& id, DWORD type, const std::wstring& name)
    {
        iNtmsStatement s(db, "INSERT INTO objects(id, type, name) VALUES(?1, ?2, ?3)");
        return s.bind(1, id).bind(2, static_cast<int64_t>(type)).bind(3, PlatformWideToUtf8(name)).run();
    }

    // The object's kind, or 0 when there is none.
    DWORD typeOf(const GUID& id)
    {
        iNtmsStatement s(db, "SELECT type FROM objects WHERE id = ?1");
        s.bind(1, id);
        return s.step() == SQLITE_ROW ? static_cast<DWORD>(s.integer(0)) : 0;
    }

    // An id that does not exist counts as disabled.
    bool enabled(const GUID& id)
    {
        iNtmsStatement s(db, "SELECT enabled FROM objects WHERE id = ?1");
        s.bind(1, id);
        return s.step() == SQLITE_ROW && s.integer(0) != 0;
    }

    // A single id column of the first row, or the null id.
    GUID queryId(const char* sql, const GUID& key)
    {
        iNtmsStatement s(db, sql);
        s.bind(1, key);
        return s.step() == SQLITE_ROW ? s.id(0) : GUID{};
    }

    // The first column of the first row as a number. No row gives 0 as well, so a caller that must
    // tell the two apart needs another check.
    int64_t queryNumber(const char* sql, const GUID& key)
    {
        iNtmsStatement s(db, sql);
        s.bind(1, key);
        return s.step() == SQLITE_ROW ? s.integer(0) : 0;
    }

    // A drive is in use only while the process that mounted its tape
    // lives: one that was killed never dismounts, and its tape would hold
    // the drive for good. Such a drive keeps the tape, as after a
    // deferred dismount.
    void freeDrivesOfEndedProcesses(const GUID& library)
    {
        // The subquery finds the process behind a drive through the newest request that was
        // granted on it, since older requests for the same drive may belong to processes that
        // ended long ago. Only in_use is cleared; the partition stays in the drive.
        changeRowsOfEndedProcesses("SELECT d.id, (SELECT r.pid FROM librequests r WHERE r.drive = d.id AND "
                                   "r.operation = 17 AND r.state = 2 ORDER BY r.rowid DESC LIMIT 1) "
                                   "FROM drives d WHERE d.library = ?1 AND d.in_use != 0",
                                   library, "UPDATE drives SET in_use = 0 WHERE id = ?1", NTMS_DRIVE);
    }

    // A mount queued by a process that was killed before it was served
    // would stay ahead of every later one: it fails.
    void failMountsOfEndedProcesses(const GUID& library)
    {
        // Covers requests still waiting, in states 0 and 5, the same ones StepMount counts as
        // being ahead in the queue.
        changeRowsOfEndedProcesses("SELECT id, pid FROM librequests WHERE operation = 17 AND state IN (0, 5) "
                                   "AND library = ?1",
                                   library, "UPDATE librequests SET state = 3 WHERE id = ?1", NTMS_LIBREQUEST);
    }

    // Runs the change (?1 the id) on each row (id, pid) the query finds
    // for the library whose process has ended.
    void changeRowsOfEndedProcesses(const char* query, const GUID& library, const char* change, DWORD type)
    {
        // The ids are collected first and changed afterwards, because the change writes to the
        // table the query is still reading. A row whose process is alive, or whose pid is not
        // positive, is left alone.
        iNtmsStatement rows(db, query);
        rows.bind(1, library);
        std::vector<GUID> ended;
        while (rows.step() == SQLITE_ROW) {
            if (ProcessEnded(rows.integer(1))) {
                ended.push_back(rows.id(0));
            }
        }
        for (const GUID& id : ended) {
            iNtmsStatement changing(db, change);
            changing.bind(1, id).run();
            bump(type);
        }
    }

    // The library of this type that was added first, or the null id when there is none.
    GUID libraryOfType(DWORD libraryType)
    {
        iNtmsStatement s(db, "SELECT id FROM libraries WHERE libtype = ?1 ORDER BY rowid");
        s.bind(1, static_cast<int64_t>(libraryType));
        return s.step() == SQLITE_ROW ? s.id(0) : GUID{};
    }

    // The id of the media type with this code, or the null id when there is none.
    GUID mediaTypeOfCode(DWORD code)
    {
        iNtmsStatement s(db, "SELECT id FROM media_types WHERE code = ?1");
        s.bind(1, static_cast<int64_t>(code));
        return s.step() == SQLITE_ROW ? s.id(0) : GUID{};
    }

    // Adds a library that accepts the media types known at this moment. They are copied into
    // library_types, so a type added later does not appear in it; this is why seed adds the types
    // before the library.
    GUID addLibrary(DWORD libraryType, const std::wstring& name)
    {
        GUID id = NewId();
        addObject(id, NTMS_LIBRARY, name);
        iNtmsStatement s(db, "INSERT INTO libraries VALUES(?1, ?2)");
        s.bind(1, id).bind(2, static_cast<int64_t>(libraryType)).run();
        iNtmsStatement types(db, "INSERT INTO library_types SELECT ?1, id FROM media_types ORDER BY rowid");
        types.bind(1, id).run();
        bump(NTMS_LIBRARY);
        return id;
    }

    // The offline library and the media types every store has.
    bool seed()
    {
        // The offline library is the last thing seed adds, and it shares one transaction with the
        // rest, so finding it means the store was seeded before.
        if (!IsNullId(libraryOfType(NTMS_LIBRARYTYPE_OFFLINE))) {
            return true;
        }
        const struct {
            DWORD code;
            const wchar_t* name;
        } types[] = {
            {NTMS_MEDIA_AIT1_8MM, L"AIT1 8mm"}, {NTMS_MEDIA_DLT, L"DLT"}, {NTMS_MEDIA_LTO_ULTRIUM, L"LTO Ultrium"}};
        for (const auto& type : types) {
            // A type that is already there keeps its id, since libraries, pools and tapes refer to
            // it.
            if (!IsNullId(mediaTypeOfCode(type.code))) {
                continue;
            }
            GUID id = NewId();
            addObject(id, NTMS_MEDIA_TYPE, type.name);
            iNtmsStatement s(db, "INSERT INTO media_types VALUES(?1, ?2, ?3)");
            s.bind(1, id)
                .bind(2, static_cast<int64_t>(type.code))
                .bind(3, static_cast<int64_t>(NTMS_DEVICE_TAPE))
                .run();
        }
        addLibrary(NTMS_LIBRARYTYPE_OFFLINE, L"Offline Media");
        return true;
    }

    // A pool below parent (null: a top pool), made when missing.
    GUID pool(const GUID* parent, const std::wstring& name, DWORD poolType, const GUID* mediaType, DWORD policy,
              bool& created)
    {
        // The comparison uses IS because a top pool has a NULL parent, and "= NULL" matches no row
        // in SQL.
        iNtmsStatement find(db, "SELECT p.id FROM pools p JOIN objects o ON o.id = p.id "
                                "WHERE o.name = ?1 AND (p.parent IS ?2)");
        // An existing pool is returned as it is: the type, media type and policy passed in are
        // used only for a new one.
        find.bind(1, PlatformWideToUtf8(name)).bindId(2, parent);
        // Set on both ways out, so a caller that makes several calls with the same variable sees
        // the result of the last one.
        created = false;
        if (find.step() == SQLITE_ROW) {
            return find.id(0);
        }
        GUID id = NewId();
        addObject(id, NTMS_MEDIA_POOL, name);
        iNtmsStatement s(db, "INSERT INTO pools VALUES(?1, ?2, ?3, ?4, ?5)");
        s.bind(1, id).bindId(2, parent).bind(3, static_cast<int64_t>(poolType)).bindId(4, mediaType);
        s.bind(5, static_cast<int64_t>(policy)).run();
        bump(NTMS_MEDIA_POOL);
        created = true;
        return id;
    }

    // The oldest scratch pool made for exactly this media type, or the null id; a scratch pool
    // without a media type does not match.
    GUID scratchPoolFor(const GUID& mediaType)
    {
        iNtmsStatement s(db, "SELECT id FROM pools WHERE pool_type = ?1 AND media_type = ?2 ORDER BY rowid");
        s.bind(1, static_cast<int64_t>(NTMS_POOLTYPE_SCRATCH)).bind(2, mediaType);
        return s.step() == SQLITE_ROW ? s.id(0) : GUID{};
    }

    static bool IsNullId(const GUID& id) { return iNtmsStatement::IsNull(id); }

    // GetInformation's fields of one object type (info.Info), by type.
    using Filler = void (Impl::*)(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    // Maps a type to the member function that fills its part of the record; a new kind of object
    // needs an entry here for GetInformation to give more than the common fields.
    static const std::map<DWORD, Filler> kFillers;
    void fillLibrary(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillMediaType(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillDrive(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillMediaPool(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillPhysicalMedia(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillPartition(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillLogicalMedia(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillLibRequest(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    void fillOpRequest(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
};

std::string PlatformNtmsStore::DefaultFolder() { return PlatformProductRoot() + "/rsm"; }

// Gives the process one store per folder, so its threads share one connection and one mutex. The
// answer is null when opening fails, with the reason in status.
std::shared_ptr<PlatformNtmsStore> PlatformNtmsStore::Shared(DWORD& status)
{
    static std::mutex mutex;
    static std::map<std::string, std::shared_ptr<PlatformNtmsStore>> stores;
    // Held through Open as well: two threads that ask at the same time cannot open the same folder
    // twice.
    std::lock_guard<std::mutex> lock(mutex);
    std::string folder = DefaultFolder();
    auto found = stores.find(folder);
    if (found != stores.end()) {
        status = 0;
        return found->second;
    }
    auto store = std::make_shared<PlatformNtmsStore>(folder);
    status = store->Open();
    // A store that failed to open is not remembered, so the next call tries again with a fresh
    // one.
    if (status != 0) {
        return nullptr;
    }
    stores[folder] = store;
    return store;
}

PlatformNtmsStore::PlatformNtmsStore(std::string folder) : m_impl(std::make_unique<Impl>()), m_folder(std::move(folder))
{
}

// Defined here, where Impl is a complete type, as the unique_ptr needs it to delete the object.
PlatformNtmsStore::~PlatformNtmsStore() = default;

// Opens or creates the database and brings it to a usable state. Calling it on an open store does
// nothing and succeeds.
DWORD PlatformNtmsStore::Open()
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    if (m_impl->db != nullptr) {
        return 0;
    }
    // Creates the store's folder and, below it, the one for the tape images, which DriveBinding
    // and Import expect to exist.
    if (!PlatformMakeDirectories(m_folder + "/tapes")) {
        return ERROR_PATH_NOT_FOUND;
    }
    std::string path = m_folder + "/library.db";
    PlatformSqliteSetUp();
    // NOMUTEX turns off SQLite's own locking of the connection, so each use of db has to be under
    // the store's mutex.
    if (sqlite3_open_v2(path.c_str(), &m_impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed.
        // The pointer is reset so that a later call does not take the store for open.
        sqlite3_close_v2(m_impl->db);
        m_impl->db = nullptr;
        return ERROR_DATABASE_FAILURE;
    }
    sqlite3_busy_timeout(m_impl->db, kBusyTimeoutMs);
    // With a write-ahead log, readers in other processes go on while one process writes. Together
    // with synchronous=NORMAL, a power failure may lose the latest commits but leaves the database
    // consistent.
    m_impl->exec("PRAGMA journal_mode=WAL");
    m_impl->exec("PRAGMA synchronous=NORMAL");
    // Schema and first contents go in one transaction: of two processes starting together, the
    // second waits for the lock and then finds a seeded store.
    Impl::Transaction tx(*m_impl);
    if (!tx.open() || !m_impl->exec(kSchema) || !m_impl->seed()) {
        return ERROR_DATABASE_FAILURE;
    }
    return tx.commit();
}

// Lists the ids of one kind of object, oldest first, either all or those inside a container. The
// container's own kind is not checked: a pairing that makes no sense, such as libraries inside a
// pool, succeeds with an empty list.
DWORD PlatformNtmsStore::Enumerate(const GUID* container, DWORD type, std::vector<GUID>& ids)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    ids.clear();
    // A null pointer and the null id both mean that there is no container. The queries see this as
    // NULL in ?1, which their "?1 IS NULL" part turns into "all rows".
    bool contained = container != nullptr && !Impl::IsNullId(*container);
    if (contained && m_impl->typeOf(*container) == 0) {
        return ERROR_OBJECT_NOT_FOUND;
    }
    const char* sql = nullptr;
    switch (type) {
    case NTMS_LIBRARY:
        sql = "SELECT id FROM libraries WHERE ?1 IS NULL ORDER BY rowid";
        break;
    case NTMS_DRIVE:
        sql = "SELECT id FROM drives WHERE ?1 IS NULL OR library = ?1 ORDER BY rowid";
        break;
    case NTMS_MEDIA_TYPE:
        // Two statements, since the types of a library come from another table than the full list.
        sql = contained ? "SELECT media_type FROM library_types WHERE library = ?1 ORDER BY rowid"
                        : "SELECT id FROM media_types ORDER BY rowid";
        break;
    case NTMS_MEDIA_POOL:
        // Differs from the other kinds: without a container this gives the top pools, not all
        // pools. A caller reaches the others by asking again with each pool as the container.
        sql = "SELECT id FROM pools WHERE parent IS ?1 ORDER BY rowid";
        break;
    case NTMS_PHYSICAL_MEDIA:
        // The container may be a pool or a library. Ids are unique across kinds, so comparing both
        // columns with the same id cannot mix them up.
        sql = "SELECT id FROM physical WHERE ?1 IS NULL OR pool = ?1 OR library = ?1 ORDER BY rowid";
        break;
    case NTMS_PARTITION:
        sql = "SELECT id FROM partitions WHERE ?1 IS NULL OR logical = ?1 OR physical = ?1 ORDER BY rowid";
        break;
    case NTMS_LOGICAL_MEDIA:
        sql = "SELECT id FROM logical WHERE ?1 IS NULL OR pool = ?1 ORDER BY rowid";
        break;
    case NTMS_LIBREQUEST:
        // Requests are not held by any container, so asking with one gives an empty list.
        sql = "SELECT id FROM librequests WHERE ?1 IS NULL ORDER BY rowid";
        break;
    case NTMS_OPREQUEST:
        sql = "SELECT id FROM oprequests WHERE ?1 IS NULL ORDER BY rowid";
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    iNtmsStatement s(m_impl->db, sql);
    s.bindId(1, contained ? container : nullptr);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        ids.push_back(s.id(0));
    }
    // The loop also ends when a step fails, so only SQLITE_DONE means that the list is complete.
    return rc == SQLITE_DONE ? 0 : ERROR_DATABASE_FAILURE;
}

// The part of GetInformation that depends on the object's type.
const std::map<DWORD, PlatformNtmsStore::Impl::Filler> PlatformNtmsStore::Impl::kFillers = {
    {NTMS_LIBRARY, &Impl::fillLibrary},
    {NTMS_MEDIA_TYPE, &Impl::fillMediaType},
    {NTMS_DRIVE, &Impl::fillDrive},
    {NTMS_MEDIA_POOL, &Impl::fillMediaPool},
    {NTMS_PHYSICAL_MEDIA, &Impl::fillPhysicalMedia},
    {NTMS_PARTITION, &Impl::fillPartition},
    {NTMS_LOGICAL_MEDIA, &Impl::fillLogicalMedia},
    {NTMS_LIBREQUEST, &Impl::fillLibRequest},
    {NTMS_OPREQUEST, &Impl::fillOpRequest},
};

// The counts are taken from the tables at each call instead of being stored, so they need no
// upkeep when drives are added.
void PlatformNtmsStore::Impl::fillLibrary(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    auto& library = info.Info.Library;
    library.LibraryType = static_cast<DWORD>(queryNumber("SELECT libtype FROM libraries WHERE id = ?1", id));
    library.dwNumberOfDrives = static_cast<DWORD>(queryNumber("SELECT count(*) FROM drives WHERE library = ?1", id));
    library.dwNumberOfMediaTypes =
        static_cast<DWORD>(queryNumber("SELECT count(*) FROM library_types WHERE library = ?1", id));
}

// The number of sides is not in the database; each type here is one-sided.
void PlatformNtmsStore::Impl::fillMediaType(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT code, device_type FROM media_types WHERE id = ?1");
    s.bind(1, id).step();
    info.Info.MediaType.MediaType = static_cast<DWORD>(s.integer(0));
    info.Info.MediaType.DeviceType = static_cast<DWORD>(s.integer(1));
    info.Info.MediaType.NumberOfSides = 1;
}

// Fills a drive's number, state, tape and library. It runs after the common part and replaces the
// operational state set there.
void PlatformNtmsStore::Impl::fillDrive(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT number, partition, library, mounts, in_use, present FROM drives WHERE id = ?1");
    s.bind(1, id).step();
    auto& drive = info.Info.Drive;
    drive.Number = static_cast<DWORD>(s.integer(0));
    // The tape's partition and in_use together give the state: no partition is dismounted, a
    // partition in use is mounted, and a partition that is not in use is dismountable.
    drive.SavedPartitionId = s.id(1);
    // A tape left by a deferred dismount may be taken by another mount.
    drive.State = Impl::IsNullId(drive.SavedPartitionId) ? NTMS_DRIVESTATE_DISMOUNTED
                  : s.integer(4) != 0                    ? NTMS_DRIVESTATE_MOUNTED
                                                         : NTMS_DRIVESTATE_DISMOUNTABLE;
    // Replaces the NTMS_READY that GetInformation has set for all kinds.
    info.dwOperationalState = s.integer(5) != 0 ? NTMS_READY : NTMS_NOT_PRESENT;
    drive.Library = s.id(2);
    drive.dwMountCount = static_cast<DWORD>(s.integer(3));
    CopyText(drive.szDeviceName, DriveDeviceName(s.integer(0)));
    drive.ScsiTarget = drive.Number;
}

// The counts cover the pool itself and not the pools below it: Archive with one tape in
// Archive\DLT reports no tapes and one pool.
void PlatformNtmsStore::Impl::fillMediaPool(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT pool_type, media_type, parent, policy FROM pools WHERE id = ?1");
    s.bind(1, id).step();
    auto& pool = info.Info.MediaPool;
    pool.PoolType = static_cast<DWORD>(s.integer(0));
    pool.MediaType = s.id(1);
    pool.Parent = s.id(2);
    pool.AllocationPolicy = static_cast<DWORD>(s.integer(3));
    pool.dwNumberOfPhysicalMedia = static_cast<DWORD>(queryNumber("SELECT count(*) FROM physical WHERE pool = ?1", id));
    pool.dwNumberOfLogicalMedia = static_cast<DWORD>(queryNumber("SELECT count(*) FROM logical WHERE pool = ?1", id));
    pool.dwNumberOfMediaPools = static_cast<DWORD>(queryNumber("SELECT count(*) FROM pools WHERE parent = ?1", id));
}

void PlatformNtmsStore::Impl::fillPhysicalMedia(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT library, pool, media_type, wp FROM physical WHERE id = ?1");
    s.bind(1, id).step();
    auto& physical = info.Info.PhysicalMedia;
    physical.CurrentLibrary = s.id(0);
    physical.MediaPool = s.id(1);
    physical.MediaType = s.id(2);
    physical.WriteProtected = static_cast<DWORD>(s.integer(3));
    physical.PartitionCount =
        static_cast<DWORD>(queryNumber("SELECT count(*) FROM partitions WHERE physical = ?1", id));
    // A drive refers to a partition, not to the tape, so the search for the tape's drive goes
    // through its partitions.
    iNtmsStatement drive(db, "SELECT d.id, d.in_use FROM drives d JOIN partitions t ON t.id = d.partition "
                             "WHERE t.physical = ?1");
    drive.bind(1, id);
    if (drive.step() == SQLITE_ROW) {
        physical.LocationType = NTMS_DRIVE;
        physical.Location = drive.id(0);
        // A tape that stayed in the drive after a deferred dismount is loaded; one that a request
        // still uses is mounted.
        physical.MediaState = drive.integer(1) != 0 ? NTMS_MEDIASTATE_MOUNTED : NTMS_MEDIASTATE_LOADED;
    } else {
        bool online = queryNumber("SELECT libtype FROM libraries WHERE id = ?1", physical.CurrentLibrary) !=
                      NTMS_LIBRARYTYPE_OFFLINE;
        // A tape in no drive is reported in a storage slot unless its library is the offline one,
        // which has no place to name.
        physical.LocationType = online ? NTMS_STORAGESLOT : NTMS_UNKNOWN;
        physical.MediaState = NTMS_MEDIASTATE_IDLE;
    }
}

void PlatformNtmsStore::Impl::fillPartition(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT physical, logical, state, capacity, label_type, label_id, mounts, allocations "
                         "FROM partitions WHERE id = ?1");
    s.bind(1, id).step();
    auto& partition = info.Info.Partition;
    partition.PhysicalMedia = s.id(0);
    partition.LogicalMedia = s.id(1);
    partition.State = static_cast<DWORD>(s.integer(2));
    partition.Capacity = static_cast<ULONGLONG>(s.integer(3));
    CopyText(partition.szOmidLabelType, Wide(s.text(4)));
    // The label id is cut to the size of the field, and the length reported is that of the copied
    // bytes, not of the stored value. The label itself is not part of this record.
    std::string labelId = s.blob(5);
    partition.dwOmidLabelIdLength = static_cast<DWORD>(std::min<size_t>(labelId.size(), sizeof(partition.OmidLabelId)));
    std::memcpy(partition.OmidLabelId, labelId.data(), partition.dwOmidLabelIdLength);
    partition.dwMountCount = static_cast<DWORD>(s.integer(6));
    partition.dwAllocateCount = static_cast<DWORD>(s.integer(7));
}

// The pool comes from the logical media's own row, which Allocate fills with the pool it was asked
// for.
void PlatformNtmsStore::Impl::fillLogicalMedia(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    info.Info.LogicalMedia.MediaPool = queryId("SELECT pool FROM logical WHERE id = ?1", id);
    info.Info.LogicalMedia.dwNumberOfPartitions =
        static_cast<DWORD>(queryNumber("SELECT count(*) FROM partitions WHERE logical = ?1", id));
}

// Shows a request as stored. The drive is empty until StepMount grants one, and the library is the
// one StepMount last found the tape in.
void PlatformNtmsStore::Impl::fillLibRequest(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT operation, options, state, partition, drive, library, priority, pid "
                         "FROM librequests WHERE id = ?1");
    s.bind(1, id).step();
    auto& request = info.Info.LibRequest;
    request.OperationCode = static_cast<DWORD>(s.integer(0));
    request.OperationOption = static_cast<DWORD>(s.integer(1));
    request.State = static_cast<DWORD>(s.integer(2));
    request.PartitionId = s.id(3);
    request.DriveId = s.id(4);
    request.LibraryId = s.id(5);
    request.Priority = static_cast<INT>(s.integer(6));
    request.dwProcessId = static_cast<DWORD>(s.integer(7));
}

// The message is cut to the record's field here; the database keeps it in full.
void PlatformNtmsStore::Impl::fillOpRequest(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    iNtmsStatement s(db, "SELECT request, state, message, arg1, arg2 FROM oprequests WHERE id = ?1");
    s.bind(1, id).step();
    auto& request = info.Info.OpRequest;
    request.Request = static_cast<DWORD>(s.integer(0));
    request.State = static_cast<DWORD>(s.integer(1));
    CopyText(request.szMessage, Wide(s.text(2)));
    request.Arg1 = s.id(3);
    request.Arg2 = s.id(4);
}

// Fills the record for one object. The caller sets dwType beforehand, and an object of another
// kind is reported as not found, since its part of the record would be read wrongly.
DWORD PlatformNtmsStore::GetInformation(const GUID& id, NTMS_OBJECTINFORMATIONW& info)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    iNtmsStatement object(db, "SELECT type, name, description, enabled FROM objects WHERE id = ?1");
    object.bind(1, id);
    if (object.step() != SQLITE_ROW || static_cast<DWORD>(object.integer(0)) != info.dwType) {
        return ERROR_OBJECT_NOT_FOUND;
    }
    // Both are the caller's values and have to be kept, because the record is cleared next.
    // Clearing it means that fields not filled for this kind read as zero.
    DWORD size = info.dwSize;
    DWORD type = info.dwType;
    std::memset(&info, 0, sizeof(info));
    info.dwSize = size;
    info.dwType = type;
    info.ObjectGuid = id;
    CopyText(info.szName, Wide(object.text(1)));
    CopyText(info.szDescription, Wide(object.text(2)));
    info.Enabled = object.integer(3) != 0;
    // The default for all kinds; fillDrive may replace it.
    info.dwOperationalState = NTMS_READY;
    const auto filler = Impl::kFillers.find(type);
    if (filler != Impl::kFillers.end()) {
        (m_impl.get()->*filler->second)(id, info);
    }
    return 0;
}

// Stores the name and description and ignores the rest of the record. The type in the record must
// match the object, as in GetInformation.
DWORD PlatformNtmsStore::SetInformation(const GUID& id, const NTMS_OBJECTINFORMATIONW& info)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    DWORD type = m_impl->typeOf(id);
    if (type == 0 || type != info.dwType) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // The limits keep the read inside the record's arrays when a caller leaves out the terminator;
    // a text without one ends at 63 or 126 characters.
    std::wstring name(info.szName, wcsnlen(info.szName, 63));
    std::wstring description(info.szDescription, wcsnlen(info.szDescription, 126));
    iNtmsStatement s(m_impl->db, "UPDATE objects SET name = ?2, description = ?3 WHERE id = ?1");
    if (!s.bind(1, id).bind(2, PlatformWideToUtf8(name)).bind(3, PlatformWideToUtf8(description)).run()) {
        return tx.commit(ERROR_DATABASE_FAILURE);
    }
    m_impl->bump(type);
    return tx.commit();
}

// An unknown object and an attribute that was not set give the same answer, and value is left as
// it was.
DWORD PlatformNtmsStore::GetAttribute(const GUID& id, const std::wstring& name, std::string& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    iNtmsStatement s(m_impl->db, "SELECT value FROM attributes WHERE object = ?1 AND name = ?2");
    s.bind(1, id).bind(2, PlatformWideToUtf8(name));
    if (s.step() != SQLITE_ROW) {
        return ERROR_OBJECT_NOT_FOUND;
    }
    value = s.blob(0);
    return 0;
}

// Sets or replaces an attribute. The table's key is object and name together, so the same name on
// two objects gives two values, while a second set on one object overwrites the first.
DWORD PlatformNtmsStore::SetAttribute(const GUID& id, DWORD type, const std::wstring& name, const std::string& value)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    // An unknown object has type 0 and so fails this test along with objects of another kind.
    if (m_impl->typeOf(id) != type) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    iNtmsStatement s(m_impl->db, "INSERT OR REPLACE INTO attributes VALUES(?1, ?2, ?3)");
    if (!s.bind(1, id).bind(2, PlatformWideToUtf8(name)).bindBlob(3, value).run()) {
        return tx.commit(ERROR_DATABASE_FAILURE);
    }
    m_impl->bump(type);
    // An attribute set on another kind of object is counted as a partition change as well; the
    // test keeps a partition's own attribute from being counted twice.
    if (type != NTMS_PARTITION) {
        m_impl->bump(NTMS_PARTITION);
    }
    return tx.commit();
}

// Switches an object on or off without touching what it is used for now. The flag takes effect at
// the next step: Allocate passes over disabled tapes, QueueMount refuses them and StepMount passes
// over disabled drives.
DWORD PlatformNtmsStore::SetEnabled(const GUID& id, DWORD type, bool enabled)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(id) != type) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    iNtmsStatement s(m_impl->db, "UPDATE objects SET enabled = ?2 WHERE id = ?1");
    s.bind(1, id).bind(2, enabled ? 1 : 0).run();
    m_impl->bump(type);
    return tx.commit();
}

// Gives the pool's full name from the top. Walking up from the pool, it puts each name in front:
// for DLT below Archive, the path is "\DLT" first and then "\Archive\DLT".
DWORD PlatformNtmsStore::PoolPath(const GUID& pool, std::wstring& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    if (m_impl->typeOf(pool) != NTMS_MEDIA_POOL) {
        return ERROR_OBJECT_NOT_FOUND;
    }
    path.clear();
    GUID current = pool;
    // The limit of 64 levels ends the walk even if parents in the database formed a circle.
    for (int depth = 0; depth < 64 && !Impl::IsNullId(current); ++depth) {
        iNtmsStatement s(m_impl->db,
                         "SELECT o.name, p.parent FROM pools p JOIN objects o ON o.id = p.id WHERE p.id = ?1");
        s.bind(1, current);
        if (s.step() != SQLITE_ROW) {
            break;
        }
        path = L"\\" + Wide(s.text(0)) + path;
        current = s.id(1);
    }
    return 0;
}

// Finds an object by its name, or a pool by its path when the name begins with a backslash. id is
// set only on success.
DWORD PlatformNtmsStore::FindByName(DWORD type, const std::wstring& name, GUID& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    if (type == NTMS_MEDIA_POOL && !name.empty() && name[0] == L'\\') {
        // Paths are not stored, so each pool's path is built and compared. The comparison is
        // exact, including case.
        std::vector<GUID> all;
        iNtmsStatement s(m_impl->db, "SELECT id FROM pools ORDER BY rowid");
        while (s.step() == SQLITE_ROW) {
            all.push_back(s.id(0));
        }
        for (const GUID& pool : all) {
            std::wstring path;
            if (PoolPath(pool, path) == 0 && path == name) {
                id = pool;
                return 0;
            }
        }
        return ERROR_OBJECT_NOT_FOUND;
    }
    // Names are not unique, and the oldest object wins. In a store filled only by Initialize,
    // "DLT" is the pool below Free, and the one below Archive has to be asked for as
    // "\Archive\DLT".
    iNtmsStatement s(m_impl->db, "SELECT id FROM objects WHERE type = ?1 AND name = ?2 ORDER BY rowid");
    s.bind(1, static_cast<int64_t>(type)).bind(2, PlatformWideToUtf8(name));
    if (s.step() != SQLITE_ROW) {
        return ERROR_OBJECT_NOT_FOUND;
    }
    id = s.id(0);
    return 0;
}

// Assigns a tape to new logical media in the pool, either the partition the caller names or one
// found by the search below. Choice and assignment share one transaction, so two processes cannot
// be given the same tape.
DWORD PlatformNtmsStore::Allocate(const GUID& pool, const GUID* partition, GUID& logicalMedia, DWORD options)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(pool) != NTMS_MEDIA_POOL) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    GUID chosen{};
    // A named partition may come from any pool; it must be enabled, not assigned yet and in one of
    // the three states tested below.
    if (partition != nullptr && !Impl::IsNullId(*partition)) {
        iNtmsStatement s(db, "SELECT t.state FROM partitions t JOIN objects o ON o.id = t.id "
                             "WHERE t.id = ?1 AND o.enabled != 0 AND t.logical IS NULL");
        s.bind(1, *partition);
        if (s.step() != SQLITE_ROW) {
            // No row may mean that the partition is taken or disabled, or that the id is no
            // partition at all; the type tells which error applies.
            return tx.commit(m_impl->typeOf(*partition) == NTMS_PARTITION ? ERROR_MEDIA_UNAVAILABLE
                                                                          : ERROR_OBJECT_NOT_FOUND);
        }
        DWORD state = static_cast<DWORD>(s.integer(0));
        if (state != NTMS_PARTSTATE_AVAILABLE && state != NTMS_PARTSTATE_IMPORT && state != NTMS_PARTSTATE_UNKNOWN) {
            return tx.commit(ERROR_MEDIA_UNAVAILABLE);
        }
        chosen = *partition;
    } else {
        // A tape of the pool, or of a scratch pool of its media type when
        // the pool allocates from scratch; tapes in an online library first.
        iNtmsStatement s(
            db, "SELECT t.id, l.libtype FROM partitions t JOIN physical m ON m.id = t.physical "
                "JOIN objects ot ON ot.id = t.id JOIN objects om ON om.id = m.id "
                "JOIN libraries l ON l.id = m.library JOIN pools target ON target.id = ?1 "
                "LEFT JOIN pools mp ON mp.id = m.pool "
                "WHERE t.state = 4 AND t.logical IS NULL AND ot.enabled != 0 AND om.enabled != 0 "
                "AND (m.pool = ?1 OR (target.policy = 1 AND mp.pool_type = 1 AND mp.media_type IS target.media_type)) "
                "ORDER BY (l.libtype = 1), (m.pool = ?1) DESC, t.rowid");
        s.bind(1, pool);
        if (s.step() != SQLITE_ROW) {
            return tx.commit(ERROR_MEDIA_UNAVAILABLE);
        }
        // Because of the sorting, an offline tape in the first row means that no online one
        // qualifies. Without the option it is assigned all the same, and a later mount waits until
        // the tape is brought in.
        if (s.integer(1) == NTMS_LIBRARYTYPE_OFFLINE && (options & NTMS_ALLOCATE_ERROR_IF_UNAVAILABLE)) {
            return tx.commit(ERROR_MEDIA_OFFLINE);
        }
        chosen = s.id(0);
    }
    // From here on both ways continue together: the medium that holds the chosen partition is
    // needed for the name and for the move to the pool.
    GUID physical = m_impl->queryId("SELECT physical FROM partitions WHERE id = ?1", chosen);
    iNtmsStatement name(db, "SELECT name FROM objects WHERE id = ?1");
    name.bind(1, physical).step();
    GUID logical = NewId();
    // Logical media take the name of the tape they are on.
    m_impl->addObject(logical, NTMS_LOGICAL_MEDIA, Wide(name.text(0)));
    iNtmsStatement addLogical(db, "INSERT INTO logical VALUES(?1, ?2, ?3)");
    addLogical.bind(1, logical).bind(2, chosen).bind(3, pool).run();
    // The partition and the logical row point to each other, and both have to be written here and
    // undone in Deallocate. The search above skips the partition from now on, as logical is set
    // and the state is no longer 4.
    iNtmsStatement part(db,
                        "UPDATE partitions SET logical = ?2, state = 5, allocations = allocations + 1 WHERE id = ?1");
    part.bind(1, chosen).bind(2, logical).run();
    // Moves a tape taken from a scratch pool, or named from elsewhere, into the pool; for one of
    // the pool's own tapes this changes nothing.
    iNtmsStatement media(db, "UPDATE physical SET pool = ?2 WHERE id = ?1");
    media.bind(1, physical).bind(2, pool).run();
    for (DWORD type : {NTMS_LOGICAL_MEDIA, NTMS_PARTITION, NTMS_PHYSICAL_MEDIA, NTMS_MEDIA_POOL}) {
        m_impl->bump(type);
    }
    DWORD status = tx.commit();
    // The caller's id is set only after the commit, so it does not receive an id that was rolled
    // back.
    if (status == 0) {
        logicalMedia = logical;
    }
    return status;
}

// Undoes Allocate: the logical media vanish and the partition can be assigned again.
DWORD PlatformNtmsStore::Deallocate(const GUID& logicalMedia)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    // Also serves as the check of the argument, since an id that is no logical media has no row
    // here.
    GUID partition = m_impl->queryId("SELECT partition FROM logical WHERE id = ?1", logicalMedia);
    if (Impl::IsNullId(partition)) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    GUID physical = m_impl->queryId("SELECT physical FROM partitions WHERE id = ?1", partition);
    GUID mediaType = m_impl->queryId("SELECT media_type FROM physical WHERE id = ?1", physical);
    // The tape goes back to the scratch pool of its media type, where pools that allocate from
    // scratch can find it; without such a pool it stays where it is.
    GUID scratch = m_impl->scratchPoolFor(mediaType);
    iNtmsStatement part(db, "UPDATE partitions SET logical = NULL, state = 4 WHERE id = ?1");
    part.bind(1, partition).run();
    if (!Impl::IsNullId(scratch)) {
        iNtmsStatement media(db, "UPDATE physical SET pool = ?2 WHERE id = ?1");
        media.bind(1, physical).bind(2, scratch).run();
    }
    // The attributes go as well, so that nothing refers to the id once its objects row is gone.
    for (const char* sql : {"DELETE FROM attributes WHERE object = ?1", "DELETE FROM logical WHERE id = ?1",
                            "DELETE FROM objects WHERE id = ?1"}) {
        iNtmsStatement s(db, sql);
        s.bind(1, logicalMedia).run();
    }
    for (DWORD type : {NTMS_LOGICAL_MEDIA, NTMS_PARTITION, NTMS_PHYSICAL_MEDIA, NTMS_MEDIA_POOL}) {
        m_impl->bump(type);
    }
    return tx.commit();
}

// Marks the partition behind the logical media with state 6, from whatever state it had.
DWORD PlatformNtmsStore::SetComplete(const GUID& logicalMedia)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    iNtmsStatement s(m_impl->db, "UPDATE partitions SET state = 6 WHERE logical = ?1");
    s.bind(1, logicalMedia).run();
    // No row changed means that no partition belongs to this id. The count has to be read before
    // bump, whose own write would set it to 1.
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    m_impl->bump(NTMS_PARTITION);
    return tx.commit();
}

// Puts a tape into another pool whatever its state or media type; only the kinds of the two ids
// are checked.
DWORD PlatformNtmsStore::MoveToPool(const GUID& physicalMedia, const GUID& pool)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(physicalMedia) != NTMS_PHYSICAL_MEDIA || m_impl->typeOf(pool) != NTMS_MEDIA_POOL) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    iNtmsStatement s(m_impl->db, "UPDATE physical SET pool = ?2 WHERE id = ?1");
    s.bind(1, physicalMedia).bind(2, pool).run();
    m_impl->bump(NTMS_PHYSICAL_MEDIA);
    m_impl->bump(NTMS_MEDIA_POOL);
    return tx.commit();
}

// Removes a tape with its partitions from the database, provided nothing uses it.
DWORD PlatformNtmsStore::DeletePhysical(const GUID& physicalMedia)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(physicalMedia) != NTMS_PHYSICAL_MEDIA) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // Two things keep a tape: logical media on one of its partitions, or a place in a drive. The
    // second applies after a deferred dismount too, because the drive still refers to the
    // partition.
    if (m_impl->queryNumber("SELECT count(*) FROM partitions WHERE physical = ?1 AND logical IS NOT NULL",
                            physicalMedia) != 0 ||
        m_impl->queryNumber("SELECT count(*) FROM drives d JOIN partitions t ON t.id = d.partition "
                            "WHERE t.physical = ?1",
                            physicalMedia) != 0) {
        return tx.commit(ERROR_NOT_EMPTY);
    }
    // The order matters: the first statement finds the partitions' objects rows through the
    // partitions table, so it has to run before the second one empties it.
    for (const char* sql : {"DELETE FROM objects WHERE id IN (SELECT id FROM partitions WHERE physical = ?1)",
                            "DELETE FROM partitions WHERE physical = ?1", "DELETE FROM physical WHERE id = ?1",
                            "DELETE FROM objects WHERE id = ?1"}) {
        iNtmsStatement s(db, sql);
        s.bind(1, physicalMedia).run();
    }
    m_impl->bump(NTMS_PHYSICAL_MEDIA);
    m_impl->bump(NTMS_PARTITION);
    return tx.commit();
}

// Deletes a pool that holds no tapes and no pools. Pools inside it are not removed along with it;
// a caller deletes from the bottom up.
DWORD PlatformNtmsStore::DeletePool(const GUID& pool)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(pool) != NTMS_MEDIA_POOL) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // The two counts are added, so either of them alone is enough to refuse.
    if (m_impl->queryNumber("SELECT (SELECT count(*) FROM physical WHERE pool = ?1) + "
                            "(SELECT count(*) FROM pools WHERE parent = ?1)",
                            pool) != 0) {
        return tx.commit(ERROR_NOT_EMPTY);
    }
    for (const char* sql : {"DELETE FROM pools WHERE id = ?1", "DELETE FROM objects WHERE id = ?1"}) {
        iNtmsStatement s(m_impl->db, sql);
        s.bind(1, pool).run();
    }
    m_impl->bump(NTMS_MEDIA_POOL);
    return tx.commit();
}

// Creates a pool by path, along with the levels above it that are missing. With openExisting a
// pool that is there already is returned; without it that is an error.
DWORD PlatformNtmsStore::CreatePool(const std::wstring& name, const GUID* mediaType, bool openExisting, GUID& pool)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (name.empty()) {
        return tx.commit(ERROR_INVALID_PARAMETER);
    }
    if (mediaType != nullptr && m_impl->typeOf(*mediaType) != NTMS_MEDIA_TYPE) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // "\A\B" or "A\B": every missing level is an application pool.
    std::vector<std::wstring> parts;
    size_t start = name[0] == L'\\' ? 1 : 0;
    // For "\A\B" start is 1, the next backslash is at 2 and gives "A"; start becomes 3, no
    // backslash follows and the rest is "B". The bound includes name.size() so that "\A\" makes
    // one more round, finds an empty part and is refused, as are "\" and "A\\B".
    while (start <= name.size()) {
        size_t end = name.find(L'\\', start);
        std::wstring part = name.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part.empty()) {
            return tx.commit(ERROR_INVALID_PARAMETER);
        }
        parts.push_back(part);
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    GUID parent{};
    bool created = false;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool leaf = i + 1 == parts.size();
        // Each pool found or made becomes the parent of the next. Only the last level gets the
        // media type; levels made on the way have none.
        parent = m_impl->pool(i == 0 ? nullptr : &parent, parts[i], NTMS_POOLTYPE_APPLICATION,
                              leaf ? mediaType : nullptr, 0, created);
    }
    // created now tells about the last level, since each call sets it anew. If that pool existed,
    // so did those above it, and the rollback has no new pool to undo.
    if (!created && !openExisting) {
        return tx.commit(ERROR_ALREADY_EXISTS);
    }
    DWORD status = tx.commit();
    if (status == 0) {
        pool = parent;
    }
    return status;
}

// Stores the on-media label with its type and id on the partition that the logical media occupy,
// replacing an earlier label.
DWORD PlatformNtmsStore::UpdateOmid(const GUID& logicalMedia, const std::string& label, const std::wstring& labelType,
                                    const std::string& labelId)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    iNtmsStatement s(m_impl->db, "UPDATE partitions SET label = ?2, label_type = ?3, label_id = ?4 WHERE logical = ?1");
    s.bind(1, logicalMedia).bindBlob(2, label).bind(3, PlatformWideToUtf8(labelType)).bindBlob(4, labelId).run();
    // Read before bump for the same reason as in SetComplete: no row changed means an unknown id.
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    m_impl->bump(NTMS_PARTITION);
    return tx.commit();
}

// Moves a tape between the online and the offline library, as an operator would by inserting or
// ejecting it. A mount that waits for the tape notices at its next StepMount, which looks up the
// library again.
DWORD PlatformNtmsStore::MoveToLibrary(const GUID& physicalMedia, bool online)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(physicalMedia) != NTMS_PHYSICAL_MEDIA) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // The online library exists only after Initialize, so before that a move to it is answered
    // with not found.
    GUID library = m_impl->libraryOfType(online ? NTMS_LIBRARYTYPE_ONLINE : NTMS_LIBRARYTYPE_OFFLINE);
    if (Impl::IsNullId(library)) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // Takes the tape out of its drive even while it is in use; otherwise the drive would still
    // refer to a tape that is now in another library.
    iNtmsStatement unload(m_impl->db, "UPDATE drives SET partition = NULL, in_use = 0 "
                                      "WHERE partition IN (SELECT id FROM partitions WHERE physical = ?1)");
    unload.bind(1, physicalMedia).run();
    iNtmsStatement s(m_impl->db, "UPDATE physical SET library = ?2 WHERE id = ?1");
    s.bind(1, physicalMedia).bind(2, library).run();
    for (DWORD type : {NTMS_PHYSICAL_MEDIA, NTMS_DRIVE, NTMS_LIBRARY}) {
        m_impl->bump(type);
    }
    return tx.commit();
}

// Sets the mark that DriveBinding passes on to the tape layer; it is read when a binding is asked
// for.
DWORD PlatformNtmsStore::SetWriteProtected(const GUID& physicalMedia, bool on)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    iNtmsStatement s(m_impl->db, "UPDATE physical SET wp = ?2 WHERE id = ?1");
    s.bind(1, physicalMedia).bind(2, on ? 1 : 0).run();
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    m_impl->bump(NTMS_PHYSICAL_MEDIA);
    return tx.commit();
}

// Enters a mount request and returns at once, without a drive. The caller then repeats StepMount
// with the id until it gets a drive or an error other than ERROR_IO_PENDING.
DWORD PlatformNtmsStore::QueueMount(const GUID& logicalMedia, DWORD options, int priority, GUID& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    // Follows the logical media to partition, tape and library in one query; a missing link gives
    // no row and so counts as not found.
    iNtmsStatement s(db,
                     "SELECT t.id, m.id, m.library, l.libtype FROM logical g JOIN partitions t ON t.id = g.partition "
                     "JOIN physical m ON m.id = t.physical JOIN libraries l ON l.id = m.library WHERE g.id = ?1");
    s.bind(1, logicalMedia);
    if (s.step() != SQLITE_ROW) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    GUID partition = s.id(0);
    GUID library = s.id(2);
    // Partition, tape and library must all be enabled. Drives are not looked at here, because the
    // choice of a drive is left to StepMount.
    if (!m_impl->enabled(partition) || !m_impl->enabled(s.id(1)) || !m_impl->enabled(library)) {
        return tx.commit(ERROR_RESOURCE_DISABLED);
    }
    // Without the option a request for an offline tape is accepted and waits until the tape is
    // moved to an online library.
    if (s.integer(3) == NTMS_LIBRARYTYPE_OFFLINE && (options & NTMS_MOUNT_ERROR_OFFLINE)) {
        return tx.commit(ERROR_MEDIA_OFFLINE);
    }
    GUID id = NewId();
    m_impl->addObject(id, NTMS_LIBREQUEST, L"Mount");
    // The row starts with operation 17, state 0 and no drive. The queries for the queue look for
    // exactly these values, so they have to change together.
    iNtmsStatement add(db, "INSERT INTO librequests VALUES(?1, 17, 0, ?2, NULL, ?3, ?4, ?5, ?6)");
    add.bind(1, id).bind(2, partition).bind(3, library).bind(4, priority).bind(5, static_cast<int64_t>(options));
    // The process id lets StepMount, in whichever process it runs, recognise requests whose owner
    // has ended.
    add.bind(6, static_cast<int64_t>(getpid())).run();
    m_impl->bump(NTMS_LIBREQUEST);
    DWORD status = tx.commit();
    if (status == 0) {
        request = id;
    }
    return status;
}

// Tries once to serve a queued mount. It does not wait: ERROR_IO_PENDING means that the caller
// should try again later, and drive is set only with status 0.
DWORD PlatformNtmsStore::StepMount(const GUID& request, GUID& drive)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    // The rowid grows with each request and serves as its age within the same priority.
    iNtmsStatement r(db, "SELECT state, partition, drive, priority, rowid FROM librequests WHERE id = ?1");
    r.bind(1, request);
    if (r.step() != SQLITE_ROW) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    DWORD state = static_cast<DWORD>(r.integer(0));
    GUID partition = r.id(1);
    int64_t priority = r.integer(3);
    int64_t order = r.integer(4);
    if (state == NTMS_LM_CANCELLED) {
        return tx.commit(ERROR_CANCELLED);
    }
    // A request that was granted before gives the same drive again and is not counted as another
    // mount.
    if (state == NTMS_LM_PASSED) {
        drive = r.id(2);
        return tx.commit();
    }
    if (state != NTMS_LM_QUEUED && state != NTMS_LM_WAITING) {
        return tx.commit(ERROR_INVALID_OPERATION);
    }
    // Where the tape is now (an operator may have inserted it).
    GUID library = m_impl->queryId("SELECT m.library FROM partitions t JOIN physical m ON m.id = t.physical "
                                   "WHERE t.id = ?1",
                                   partition);
    // Keeps the request in the queue of the library the tape is in now; the count of requests
    // ahead goes by this column.
    iNtmsStatement move(db, "UPDATE librequests SET library = ?2 WHERE id = ?1");
    move.bind(1, request).bind(2, library).run();
    if (m_impl->queryNumber("SELECT libtype FROM libraries WHERE id = ?1", library) == NTMS_LIBRARYTYPE_OFFLINE) {
        // Commits although the mount is still waiting: the library just stored has to survive. The
        // two later pending returns also keep the clean-up done for ended processes.
        tx.commit();
        return ERROR_IO_PENDING;
    }
    // Has to come before the count, or a request left by a killed process would hold up the queue.
    m_impl->failMountsOfEndedProcesses(library);
    // Only the first request of the library's queue may take a drive. For one with priority 5 and
    // rowid 12, a request with priority 7, or with priority 5 and rowid 9, is ahead; one with
    // priority 5 and rowid 13 is not.
    iNtmsStatement ahead(db, "SELECT count(*) FROM librequests WHERE operation = 17 AND state IN (0, 5) "
                             "AND library = ?1 AND id != ?2 AND (priority > ?3 OR (priority = ?3 AND rowid < ?4))");
    ahead.bind(1, library).bind(2, request).bind(3, priority).bind(4, order).step();
    if (ahead.integer(0) != 0) {
        tx.commit();
        return ERROR_IO_PENDING;
    }
    // The drive that holds the tape already, else an empty one, else one
    // that holds another tape nobody uses.
    m_impl->freeDrivesOfEndedProcesses(library);
    // The drive that holds the tape is included even when in use and sorts first. That way a tape
    // in use is noticed below, and is not loaded into a second drive.
    iNtmsStatement free(db, "SELECT d.id, d.in_use FROM drives d JOIN objects o ON o.id = d.id "
                            "WHERE d.library = ?1 AND o.enabled != 0 AND (d.partition IS ?2 OR d.in_use = 0) "
                            "ORDER BY (d.partition IS ?2) DESC, (d.partition IS NULL) DESC, d.number");
    free.bind(1, library).bind(2, partition);
    // No row means that all enabled drives are busy with other tapes. A first row in use means
    // that the tape itself is still mounted. Both wait.
    if (free.step() != SQLITE_ROW || free.integer(1) != 0) {
        tx.commit();
        return ERROR_IO_PENDING;
    }
    GUID chosen = free.id(0);
    // Overwriting the partition also removes an idle tape that a deferred dismount had left in the
    // drive.
    iNtmsStatement load(db, "UPDATE drives SET partition = ?2, in_use = 1, mounts = mounts + 1 WHERE id = ?1");
    load.bind(1, chosen).bind(2, partition).run();
    iNtmsStatement count(db, "UPDATE partitions SET mounts = mounts + 1 WHERE id = ?1");
    count.bind(1, partition).run();
    // Records the drive on the request. Later calls answer from it, and freeDrivesOfEndedProcesses
    // uses it to find the owner of the drive.
    iNtmsStatement done(db, "UPDATE librequests SET state = 2, drive = ?2 WHERE id = ?1");
    done.bind(1, request).bind(2, chosen).run();
    for (DWORD type : {NTMS_DRIVE, NTMS_LIBREQUEST, NTMS_PARTITION}) {
        m_impl->bump(type);
    }
    DWORD status = tx.commit();
    if (status == 0) {
        drive = chosen;
    }
    return status;
}

// Gives up a request that is not finished. There is no result: a request that StepMount has
// granted, or an unknown id, keeps its state, and the drive has to be released by Dismount.
void PlatformNtmsStore::AbandonMount(const GUID& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    iNtmsStatement s(m_impl->db, "UPDATE librequests SET state = 3 WHERE id = ?1 AND state IN (0, 5, 6, 8)");
    s.bind(1, request).run();
    m_impl->bump(NTMS_LIBREQUEST);
    tx.commit();
}

// Releases the drive that holds the logical media's partition.
DWORD PlatformNtmsStore::Dismount(const GUID& logicalMedia, bool deferred)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    GUID partition = m_impl->queryId("SELECT partition FROM logical WHERE id = ?1", logicalMedia);
    if (Impl::IsNullId(partition)) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // A deferred dismount leaves the tape in the drive. The next mount of the same tape prefers
    // that drive, while a mount of another tape may still replace it. Otherwise the drive is
    // emptied at once.
    iNtmsStatement s(m_impl->db, deferred ? "UPDATE drives SET in_use = 0 WHERE partition = ?1"
                                          : "UPDATE drives SET in_use = 0, partition = NULL WHERE partition = ?1");
    s.bind(1, partition).run();
    // No drive held the partition. As elsewhere, the count is read before bump changes it.
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_MEDIA_OFFLINE);
    }
    m_impl->bump(NTMS_DRIVE);
    return tx.commit();
}

// Sets a request to state 7 if it has not finished. Unlike AbandonMount it reports whether that
// worked.
DWORD PlatformNtmsStore::CancelLibraryRequest(const GUID& request)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(request) != NTMS_LIBREQUEST) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    iNtmsStatement s(m_impl->db, "UPDATE librequests SET state = 7 WHERE id = ?1 AND state IN (0, 5, 6, 8)");
    s.bind(1, request).run();
    // The request exists, as tested above, so no change means that its state no longer allows
    // cancelling.
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_INVALID_OPERATION);
    }
    m_impl->bump(NTMS_LIBREQUEST);
    return tx.commit();
}

// Tells the tape layer what is in the drive with this number: image file, capacity and write
// protection.
DWORD PlatformNtmsStore::DriveBinding(DWORD number, PlatformTapeBinding& binding)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    // The outer joins keep an empty drive in the result. So a drive that does not exist gives
    // ERROR_FILE_NOT_FOUND, while an empty one succeeds with a default binding.
    iNtmsStatement s(m_impl->db,
                     "SELECT d.partition, m.image, t.capacity, m.wp FROM drives d "
                     "LEFT JOIN partitions t ON t.id = d.partition LEFT JOIN physical m ON m.id = t.physical "
                     "WHERE d.number = ?1 ORDER BY d.rowid");
    s.bind(1, static_cast<int64_t>(number));
    if (s.step() != SQLITE_ROW) {
        return ERROR_FILE_NOT_FOUND;
    }
    binding = PlatformTapeBinding();
    if (Impl::IsNullId(s.id(0))) {
        return 0;
    }
    // The database stores just the file name, so the store's folder is put in front when the path
    // is needed.
    binding.image = m_folder + "/tapes/" + s.text(1);
    binding.capacity = static_cast<ULONGLONG>(s.integer(2));
    binding.writeProtected = s.integer(3) != 0;
    return 0;
}

// Files a request to the operator, with a message and up to two ids that say what it is about;
// either may be null.
DWORD PlatformNtmsStore::SubmitOperatorRequest(DWORD request, const std::wstring& message, const GUID* arg1,
                                               const GUID* arg2, GUID& id)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    // Both ends of the range are allowed.
    if (request < NTMS_OPREQ_NEWMEDIA || request > NTMS_OPREQ_MESSAGE) {
        return tx.commit(ERROR_INVALID_PARAMETER);
    }
    GUID made = NewId();
    m_impl->addObject(made, NTMS_OPREQUEST, L"Operator request");
    // A request starts in state 1, the one state EndOperatorRequest accepts.
    iNtmsStatement s(m_impl->db, "INSERT INTO oprequests VALUES(?1, ?2, 1, ?3, ?4, ?5)");
    s.bind(1, made).bind(2, static_cast<int64_t>(request)).bind(3, PlatformWideToUtf8(message));
    s.bindId(4, arg1).bindId(5, arg2).run();
    m_impl->bump(NTMS_OPREQUEST);
    DWORD status = tx.commit();
    if (status == 0) {
        id = made;
    }
    return status;
}

// Ends an operator request with the state given by the caller.
DWORD PlatformNtmsStore::EndOperatorRequest(const GUID& id, DWORD state)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(id) != NTMS_OPREQUEST) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // The condition on the state lets a request end once: a second call changes no row and gets
    // ERROR_INVALID_OPERATION.
    iNtmsStatement s(m_impl->db, "UPDATE oprequests SET state = ?2 WHERE id = ?1 AND state = 1");
    s.bind(1, id).bind(2, static_cast<int64_t>(state)).run();
    if (sqlite3_changes(m_impl->db) == 0) {
        return tx.commit(ERROR_INVALID_OPERATION);
    }
    m_impl->bump(NTMS_OPREQUEST);
    return tx.commit();
}

// Lets a caller notice changes made by any process: it keeps the number and compares it with a
// later one. The amount says little, as one operation may count several times.
DWORD PlatformNtmsStore::ChangeCount(DWORD type, ULONGLONG& count)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    iNtmsStatement s(m_impl->db, "SELECT value FROM counters WHERE type = ?1");
    s.bind(1, static_cast<int64_t>(type));
    int rc = s.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return ERROR_DATABASE_FAILURE;
    }
    // A kind without a row has not been changed yet and counts as 0; only a failed step is an
    // error.
    count = rc == SQLITE_ROW ? static_cast<ULONGLONG>(s.integer(0)) : 0;
    return 0;
}

namespace {

// A setting that was not written reads as 0, so callers need no initial row.
DWORD ReadSetting(sqlite3* db, const char* name, int64_t& value)
{
    iNtmsStatement s(db, "SELECT value FROM settings WHERE name = ?1");
    s.bind(1, std::string(name));
    int rc = s.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return ERROR_DATABASE_FAILURE;
    }
    value = rc == SQLITE_ROW ? s.integer(0) : 0;
    return 0;
}

// The name is the table's key, so a second write replaces the first.
bool WriteSetting(sqlite3* db, const char* name, int64_t value)
{
    iNtmsStatement s(db, "INSERT OR REPLACE INTO settings VALUES(?1, ?2)");
    return s.bind(1, std::string(name)).bind(2, value).run();
}

}  // namespace

// The number in force now, 0 until LoseSessions runs for the first time. Whoever remembers an
// earlier number can tell that it has changed.
DWORD PlatformNtmsStore::SessionEpoch(ULONGLONG& epoch)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    int64_t value = 0;
    DWORD status = ReadSetting(m_impl->db, "session_epoch", value);
    epoch = static_cast<ULONGLONG>(value);
    return status;
}

// Raises the epoch by one. Reading and writing share a transaction, so two callers at the same
// time raise it by two.
DWORD PlatformNtmsStore::LoseSessions()
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    int64_t value = 0;
    ReadSetting(m_impl->db, "session_epoch", value);
    return tx.commit(WriteSetting(m_impl->db, "session_epoch", value + 1) ? 0 : ERROR_DATABASE_FAILURE);
}

// Sets how many of the next calls of TakeFailingOpen answer true, replacing what was left of an
// earlier count.
DWORD PlatformNtmsStore::SetFailingOpens(DWORD count)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    return tx.commit(WriteSetting(m_impl->db, "failing_opens", count) ? 0 : ERROR_DATABASE_FAILURE);
}

// Uses up one of the failures set by SetFailingOpens. After a count of 2, two calls give true and
// the third gives false; the transaction keeps two processes from using the same one.
DWORD PlatformNtmsStore::TakeFailingOpen(bool& fail)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    int64_t value = 0;
    ReadSetting(m_impl->db, "failing_opens", value);
    fail = value > 0;
    if (fail) {
        WriteSetting(m_impl->db, "failing_opens", value - 1);
    }
    return tx.commit();
}

// Adds a row on each call, so the same subscription recorded twice is listed twice.
DWORD PlatformNtmsStore::RecordSubscription(const std::string& detection, const GUID& object, DWORD type)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    Impl::Transaction tx(*m_impl);
    iNtmsStatement s(m_impl->db, "INSERT INTO subscriptions VALUES(?1, ?2, ?3)");
    s.bind(1, detection).bind(2, object).bind(3, static_cast<int64_t>(type)).run();
    return tx.commit();
}

// Gives the recorded subscriptions in the order they were made, replacing what the list held.
DWORD PlatformNtmsStore::Subscriptions(std::vector<Subscription>& list)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    list.clear();
    iNtmsStatement s(m_impl->db, "SELECT detection, object, type FROM subscriptions ORDER BY rowid");
    while (s.step() == SQLITE_ROW) {
        list.push_back({s.text(0), s.id(1), static_cast<DWORD>(s.integer(2))});
    }
    return 0;
}

// Sets up the online library, or extends it when called again. The number of drives is a total to
// be reached, while the tapes are added anew at each call.
DWORD PlatformNtmsStore::Initialize(DWORD drives, DWORD tapes, ULONGLONG capacity)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    GUID library = m_impl->libraryOfType(NTMS_LIBRARYTYPE_ONLINE);
    if (Impl::IsNullId(library)) {
        library = m_impl->addLibrary(NTMS_LIBRARYTYPE_ONLINE, L"Virtual Tape Library");
    }
    int64_t haveDrives = m_impl->queryNumber("SELECT count(*) FROM drives WHERE library = ?1", library);
    // The number continues after the highest of all drives: "OR 1" makes the condition true for
    // each row, and the library is bound only because queryNumber takes a key. With drives 0 and 1
    // the next is 2; without any, coalesce gives 0.
    int64_t nextNumber =
        m_impl->queryNumber("SELECT coalesce(max(number) + 1, 0) FROM drives WHERE library IS ?1 OR 1", library);
    // Adds just the drives that are missing: with 2 present and 4 wanted it makes two, and with
    // fewer wanted than present it makes none and removes none.
    for (int64_t i = haveDrives; i < drives; ++i, ++nextNumber) {
        GUID drive = NewId();
        m_impl->addObject(drive, NTMS_DRIVE, L"Drive " + std::to_wstring(nextNumber));
        iNtmsStatement s(db, "INSERT INTO drives(id, library, number) VALUES(?1, ?2, ?3)");
        s.bind(1, drive).bind(2, library).bind(3, nextNumber).run();
        m_impl->bump(NTMS_DRIVE);
    }
    GUID dlt = m_impl->mediaTypeOfCode(NTMS_MEDIA_DLT);
    bool created = false;
    // Pools from an earlier call are found again and kept. Each DLT pool needs the id of the pool
    // above it, which fixes the order of these calls.
    GUID free = m_impl->pool(nullptr, L"Free", NTMS_POOLTYPE_SCRATCH, nullptr, 0, created);
    GUID freeDlt = m_impl->pool(&free, L"DLT", NTMS_POOLTYPE_SCRATCH, &dlt, 0, created);
    GUID archive = m_impl->pool(nullptr, L"Archive", NTMS_POOLTYPE_APPLICATION, nullptr, 0, created);
    // The policy lets Archive\DLT take tapes from Free\DLT, where the new tapes are put, when it
    // has none of its own.
    m_impl->pool(&archive, L"DLT", NTMS_POOLTYPE_APPLICATION, &dlt, NTMS_ALLOCATE_FROMSCRATCH, created);
    // The tape number is the count of all tapes plus one; the condition on the bound id holds for
    // each row. With 12 tapes the next is VT0013.
    int64_t nextTape = m_impl->queryNumber("SELECT count(*) + 1 FROM physical WHERE ?1 IS NOT NULL", library);
    for (DWORD i = 0; i < tapes; ++i, ++nextTape) {
        char name[32];
        std::snprintf(name, sizeof(name), "VT%04lld", static_cast<long long>(nextTape));
        GUID physical = NewId();
        GUID partition = NewId();
        m_impl->addObject(physical, NTMS_PHYSICAL_MEDIA, Wide(name));
        m_impl->addObject(partition, NTMS_PARTITION, Wide(name));
        iNtmsStatement media(db, "INSERT INTO physical VALUES(?1, ?2, ?3, ?4, ?5, 0)");
        // The image name is the tape's name with ".tap". Only the name is recorded here; no file
        // is created.
        media.bind(1, physical)
            .bind(2, freeDlt)
            .bind(3, library)
            .bind(4, dlt)
            .bind(5, std::string(name) + ".tap")
            .run();
        // State 4 and an empty logical column are what the search in Allocate looks for, so the
        // tape can be assigned at once.
        iNtmsStatement part(db, "INSERT INTO partitions(id, physical, state, capacity) VALUES(?1, ?2, 4, ?3)");
        part.bind(1, partition).bind(2, physical).bind(3, static_cast<int64_t>(capacity)).run();
    }
    for (DWORD type : {NTMS_LIBRARY, NTMS_MEDIA_POOL, NTMS_PHYSICAL_MEDIA, NTMS_PARTITION}) {
        m_impl->bump(type);
    }
    return tx.commit();
}

// Adds an existing image file as a tape in the given pool, with the label the caller has read from
// it, and answers the new tape's name.
DWORD PlatformNtmsStore::Import(const std::string& image, const GUID& pool, const std::string& label,
                                const std::wstring& labelType, const std::string& labelId, std::wstring& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_impl->mutex);
    sqlite3* db = m_impl->db;
    Impl::Transaction tx(*m_impl);
    if (m_impl->typeOf(pool) != NTMS_MEDIA_POOL) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    GUID library = m_impl->libraryOfType(NTMS_LIBRARYTYPE_ONLINE);
    if (Impl::IsNullId(library)) {
        return tx.commit(ERROR_OBJECT_NOT_FOUND);
    }
    // The tape takes the pool's media type; a pool without one gets the DLT type.
    GUID mediaType = m_impl->queryId("SELECT media_type FROM pools WHERE id = ?1", pool);
    if (Impl::IsNullId(mediaType)) {
        mediaType = m_impl->mediaTypeOfCode(NTMS_MEDIA_DLT);
    }
    // The caller gives no capacity, so the largest one known in the store is used, or 0 when there
    // are no partitions.
    int64_t capacity =
        m_impl->queryNumber("SELECT coalesce(max(capacity), 0) FROM partitions WHERE ?1 IS NOT NULL", library);
    int64_t next = m_impl->queryNumber("SELECT count(*) + 1 FROM physical WHERE ?1 IS NOT NULL", library);
    char text[32];
    std::snprintf(text, sizeof(text), "VT%04lld", static_cast<long long>(next));
    const std::string file = std::string(text) + ".tap";
    std::error_code error;
    // Copied before the rows are added, so a failed copy leaves no tape without an image. The
    // store works on its own copy from then on, and the caller's file is not changed.
    if (!std::filesystem::copy_file(image, m_folder + "/tapes/" + file,
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        return tx.commit(error == std::errc::no_such_file_or_directory ? ERROR_FILE_NOT_FOUND : ERROR_WRITE_FAULT);
    }
    GUID physical = NewId();
    GUID partition = NewId();
    m_impl->addObject(physical, NTMS_PHYSICAL_MEDIA, Wide(text));
    m_impl->addObject(partition, NTMS_PARTITION, Wide(text));
    iNtmsStatement media(db, "INSERT INTO physical VALUES(?1, ?2, ?3, ?4, ?5, 0)");
    media.bind(1, physical).bind(2, pool).bind(3, library).bind(4, mediaType).bind(5, file).run();
    // The partition starts in state 8, not in 4 as in Initialize. The search in Allocate does not
    // pick it for that reason; it can be assigned by naming it.
    iNtmsStatement part(db, "INSERT INTO partitions(id, physical, state, capacity, label_type, label_id, label) "
                            "VALUES(?1, ?2, 8, ?3, ?4, ?5, ?6)");
    part.bind(1, partition)
        .bind(2, physical)
        .bind(3, capacity)
        .bind(4, PlatformWideToUtf8(labelType))
        .bindBlob(5, labelId)
        .bindBlob(6, label)
        .run();
    for (DWORD type : {NTMS_MEDIA_POOL, NTMS_PHYSICAL_MEDIA, NTMS_PARTITION}) {
        m_impl->bump(type);
    }
    DWORD status = tx.commit();
    if (status == 0) {
        name = Wide(text);
    }
    return status;
}

// Writes an id in the usual form of 8-4-4-4-12 lower-case hex digits without braces, 36 characters
// in all. ParseId reads this form back.
std::string PlatformNtmsStore::IdText(const GUID& id)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", id.Data1, id.Data2, id.Data3,
                  id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

bool PlatformNtmsStore::ParseId(const std::string& text, GUID& id)
{
    // Scanned into full-size numbers because %x writes an unsigned int, which is wider than most
    // of the id's fields.
    unsigned int d1, d2, d3, b[8];
    char tail;
    // Eleven conversions are the whole id. The extra %c would make it twelve if anything followed,
    // so text with a tail is refused; id is not touched then.
    if (text.size() != 36 || std::sscanf(text.c_str(), "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x%c", &d1, &d2, &d3, &b[0],
                                         &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail) != 11) {
        return false;
    }
    id.Data1 = d1;
    id.Data2 = static_cast<uint16_t>(d2);
    id.Data3 = static_cast<uint16_t>(d3);
    for (int i = 0; i < 8; ++i) {
        id.Data4[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

// Resolves a device name such as TAPE0 to the image in that drive. Other names are answered with
// ERROR_FILE_NOT_FOUND.
DWORD PlatformNtmsTapeDriveTable::Find(const std::wstring& drive, PlatformTapeBinding& binding)
{
    // "TAPE<n>"
    if (drive.size() < 5 || drive.compare(0, 4, L"TAPE") != 0 || drive.size() > 12) {
        return ERROR_FILE_NOT_FOUND;
    }
    DWORD number = 0;
    // For "TAPE12" the number goes from 0 to 1 to 12. Leading zeros do not matter: TAPE01 is drive
    // 1.
    for (size_t i = 4; i < drive.size(); ++i) {
        if (drive[i] < L'0' || drive[i] > L'9') {
            return ERROR_FILE_NOT_FOUND;
        }
        number = number * 10 + static_cast<DWORD>(drive[i] - L'0');
    }
    DWORD status = 0;
    // The store is opened by the first lookup of a drive, not at program start, and a failure to
    // open becomes the result of the lookup.
    auto store = PlatformNtmsStore::Shared(status);
    if (!store) {
        return status;
    }
    return store->DriveBinding(number, binding);
}

namespace {

// Installs the library's drive table while statics are initialised; the
// library's link option keeps this object in every program.
struct DefaultInstaller {
    // Only registers the table object. The database is not touched here, so a program that uses no
    // tape drive creates no store.
    DefaultInstaller() { PlatformSetDefaultTapeDriveTable(std::make_shared<PlatformNtmsTapeDriveTable>()); }
};
// Its constructor does the work; nothing else refers to it.
const DefaultInstaller s_installer;

}  // namespace

// The extern makes the constant visible to the linker, since a plain const at this level would
// stay private to the object file, and the C linkage keeps its name unmangled so that a link
// option can name it.
extern "C" const char PlatformNtmsTapeDriveAnchor = 0;
