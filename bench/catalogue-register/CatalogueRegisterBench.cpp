// Archive registration: one logical archive of many registered files
// recorded with DBAR_RegisterLogicalArchive, beside the same rows written
// by plain prepared INSERTs and UPDATEs over one connection in one
// transaction, on each backend in one run. Rows per second.
//     bench-catalogue-register [files (default 100000)] [sqlite|postgresql|both]
// PostgreSQL needs the shared server: scripts/services.sh start.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBPS/DBPS_LocationKey.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "win32/Win32CodePage.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// Times the recording of one large logical archive through the catalogue layer and then the same
// amount of work through hand-written statements. Bench seeds the registered files first, because
// both sides insert an entry row and update the file's row for each of them. The rows are tied
// together by ids built from a kind and a number: 1 for files, 2 for the medium, 3 for logical and
// 4 for physical archives, 5 for the object id handed to the registration. PlainSession hides
// which database client carries the seeding and the plain run.
COMN_Guid Numbered(unsigned kind, unsigned number)
{
    unsigned char bytes[16] = {};
    bytes[0] = static_cast<unsigned char>(kind);
    for (int i = 0; i < 4; ++i) {
        // The number goes into the last four bytes, highest byte first: 1000 is 0x3E8 and gives 00
        // 00 03 E8. With the kind in byte 0, equal numbers of different kinds still give different
        // ids.
        bytes[12 + i] = static_cast<unsigned char>(number >> (8 * (3 - i)));
    }
    return COMN_Guid(bytes, 16);
}

// Puts 1000 files in a folder: number 12345 gives job\folder12\file12345.pdf. Seeding,
// registration and the plain run all call it, so their paths agree.
std::wstring PathOf(unsigned number)
{
    return L"job\\folder" + std::to_wstring(number / 1000) + L"\\file" + std::to_wstring(number) + L".pdf";
}

// Every statement of one backend the plain writer and the seeding need.
class PlainSession {
public:
    // Bench deletes the session through a pointer to this base, so the destructor has to be
    // virtual.
    virtual ~PlainSession() = default;
    virtual void Exec(const std::string& sql) = 0;
    // Prepares the statement (placeholders ?1 ... / $1 ...) once.
    virtual void Prepare(int slot, const std::string& sql) = 0;
    // Binds the values as text in placeholder order. There is no way to pass NULL, so a statement
    // that needs one spells it out.
    virtual void Run(int slot, const std::vector<std::string>& values) = 0;
};

class SqlitePlain : public PlainSession {
public:
    explicit SqlitePlain(const std::string& file)
    {
        if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + file);
        }
        // The catalogue's own session settings.
        Exec("PRAGMA journal_mode=WAL");
        // In WAL mode NORMAL leaves the syncing to checkpoints instead of doing it at each commit.
        Exec("PRAGMA synchronous=NORMAL");
        // SQLite keeps this setting per connection and normally starts with it off. With it on,
        // parent rows must exist before the rows that refer to them.
        Exec("PRAGMA foreign_keys=ON");
        // A negative size is counted in KiB, so this is 32 MiB.
        Exec("PRAGMA cache_size=-32768");
    }
    ~SqlitePlain() override
    {
        // Statements have to go before the connection, which would otherwise refuse to close. A
        // slot that was never prepared is null, and finalizing null does nothing.
        for (sqlite3_stmt* statement : m_statements) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(m_db);
    }
    void Exec(const std::string& sql) override
    {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        }
    }
    void Prepare(int slot, const std::string& sql) override
    {
        // Grows the list to reach the slot and never shrinks it: preparing slot 2 with one entry
        // present makes three.
        m_statements.resize(std::max<size_t>(m_statements.size(), slot + 1));
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &m_statements[slot], nullptr) != SQLITE_OK) {
            throw std::runtime_error(sql + ": " + sqlite3_errmsg(m_db));
        }
    }
    void Run(int slot, const std::vector<std::string>& values) override
    {
        sqlite3_stmt* statement = m_statements[slot];
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite keeps only the pointers, which is enough because the caller's values outlive
            // this call and the step happens within it.
            sqlite3_bind_text(statement, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                              SQLITE_STATIC);
        }
        if (sqlite3_step(statement) != SQLITE_DONE) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        // The statement must be reset before it can take the next row's values.
        sqlite3_reset(statement);
    }

private:
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

class PostgresPlain : public PlainSession {
public:
    explicit PostgresPlain(const std::string& database)
    {
        cataloguetest::PostgresServer server = cataloguetest::PostgresServer::Read();
        // The two arrays run in parallel and each ends with a null pointer, which is how libpq
        // finds their end.
        const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
        const char* values[] = {server.host.c_str(),     server.port.c_str(), server.user.c_str(),
                                server.password.c_str(), database.c_str(),    nullptr};
        m_connection = PQconnectdbParams(keys, values, 0);
        if (PQstatus(m_connection) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(m_connection));
        }
    }
    ~PostgresPlain() override { PQfinish(m_connection); }
    void Exec(const std::string& sql) override { Check(PQexec(m_connection, sql.c_str()), sql); }
    void Prepare(int slot, const std::string& sql) override
    {
        std::string numbered;
        int number = 0;
        // Rewrites each question mark as a numbered parameter, so VALUES (?, ?) becomes VALUES
        // ($1, $2) and both backends share one SQL text. A question mark inside a quoted literal
        // would be replaced too, so the statements must not contain one.
        for (char c : sql) {
            numbered += c == '?' ? "$" + std::to_string(++number) : std::string(1, c);
        }
        // The slot number serves as the statement's name. No parameter types are given, so the
        // server infers them from the columns and converts the text values itself.
        Check(PQprepare(m_connection, std::to_string(slot).c_str(), numbered.c_str(), 0, nullptr), sql);
    }
    void Run(int slot, const std::vector<std::string>& values) override
    {
        std::vector<const char*> texts;
        for (const std::string& value : values) {
            // Only pointers are collected; they stay valid because values outlives the call. Null
            // lengths and formats below mean null-terminated text.
            texts.push_back(value.c_str());
        }
        Check(PQexecPrepared(m_connection, std::to_string(slot).c_str(), static_cast<int>(texts.size()), texts.data(),
                             nullptr, nullptr, 0),
              "prepared statement");
    }

private:
    // Takes over the result and frees it on success and failure alike. The message belongs to the
    // result, so it is copied before PQclear.
    void Check(PGresult* result, const std::string& what)
    {
        ExecStatusType status = PQresultStatus(result);
        std::string error = PQresultErrorMessage(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            throw std::runtime_error(what + ": " + error);
        }
    }
    PGconn* m_connection = nullptr;
};

const char kInsertFile[] =
    "INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm, archivefilecrc,"
    " archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder, archivefilepathid, archivefileservername,"
    " archivefilesharename, archivefilepathname, archivefilepathkind, archivefileownerpathid)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL)";
const char kUpdateFile[] =
    "UPDATE dbcs_regfile SET filestatecd = ?, filecreatedtm = ?, filelastmoddtm = ?, filesize = ?, archiveddtm = ?,"
    " archivestatecd = ? WHERE regfileid = ?";

double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs both measurements against one test database, ours first. The plain run adds its own logical
// and physical archive but updates the same file rows again.
void Bench(DBIF_Backend backend, unsigned files)
{
    CatalogueTestDatabase db(backend);
    std::unique_ptr<PlainSession> plain;
    if (backend == DBIF_Backend::SQLite) {
        plain = std::make_unique<SqlitePlain>(db.Place());
    } else {
        plain = std::make_unique<PostgresPlain>(db.Place());
    }
    // The registered files, as registration leaves them.
    plain->Exec("BEGIN");
    // Seeding is not timed and runs in one transaction, which spares a commit for each file.
    plain->Prepare(0, "INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey)"
                      " VALUES (?, 'FILER', 'jobs', ?, ?)");
    for (unsigned i = 0; i < files; ++i) {
        std::wstring path = PathOf(i);
        plain->Run(
            0, {Numbered(1, i).ToAscii85String(), PlatformWideToUtf8(path), DBPS_LocationKey(L"FILER", L"jobs", path)});
    }
    plain->Exec("COMMIT");
    // The seeding is committed by now, so this second connection can see its rows.
    if (DBIF_DatabaseFactory::Connect(L"bench", false) != 0) {
        throw std::runtime_error("cannot log on");
    }
    DBAR_Medium medium;
    medium.SetMediumId(Numbered(2, 0));
    DBAR_RegisterMedium(medium);

    tm fields{};
    // Years count from 1900 and months from 0, so this is midnight on 1 January 2024, the date the
    // plain statements write as text. The -1 below leaves daylight saving to the library.
    fields.tm_year = 124;
    fields.tm_mday = 1;
    fields.tm_isdst = -1;
    RWTime when(&fields);
    DBAR_LogicalArchive archive;
    archive.SetId(Numbered(3, 0));
    archive.SetCreateTime(when);
    archive.AddPhysicalArchive(Numbered(4, 0));
    DBAR_PhysicalArchive& physical = archive.GetPhysicalArchive(Numbered(4, 0));
    physical.SetMediumId(medium.GetMediumId());
    physical.SetStartLocation(L"DISK0000");
    // Widened before multiplying: 5 million files make 5000000000 bytes, more than 32 bits hold.
    physical.SetTotalBytes(uint64_t(files) * 1000);
    for (unsigned i = 0; i < files; ++i) {
        DBAR_ArchiveFile file;
        // The id must be that of a seeded file, so that the update finds its row.
        file.SetFileId(Numbered(1, i));
        file.SetMediumLocation(L"DISK" + std::to_wstring(i));
        file.SetBytesWhenArchived(1000);
        file.SetUncPath(L"\\\\FILER\\jobs\\" + PathOf(i));
        file.SetModifiedDateWhenArchive(when);
        file.SetCreationDateWhenArchive(when);
        file.SetCrcWhenArchived(i);
        file.SetPathKind(1);
        file.SetPathId(i + 1);
        file.SetPrimaryDataSize(1000);
        physical.AddFile(file);
    }
    // Filling the archive object is already done, so the clock covers the registration call alone.
    double ours = Seconds([&] { DBAR_RegisterLogicalArchive(CORB_ObjectId(Numbered(5, 0)), L"Job", archive); });

    // The same rows again, plainly, under a second physical archive.
    plain->Exec("INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm,"
                " logicalarchivecreateutcdtm) VALUES (" +
                cataloguetest::Quote(Numbered(3, 1).ToAscii85String()) +
                ", 'j', 'Job', '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
    // The logical archive above and this physical one go in before the clock starts, parents
    // first, because the file rows refer to this id.
    std::string second = Numbered(4, 1).ToAscii85String();
    plain->Exec("INSERT INTO dbcs_physicalarchive VALUES (" + cataloguetest::Quote(second) + ", " +
                cataloguetest::Quote(Numbered(3, 1).ToAscii85String()) + ", " +
                cataloguetest::Quote(medium.GetMediumId().ToAscii85String()) + ", 'DISK0000', 0, 0)");
    plain->Prepare(1, kInsertFile);
    plain->Prepare(2, kUpdateFile);
    double theirs = Seconds([&] {
        plain->Exec("BEGIN");
        for (unsigned i = 0; i < files; ++i) {
            std::string id = Numbered(1, i).ToAscii85String();
            // Twelve values for the twelve placeholders of kInsertFile, in column order; the
            // thirteenth column is the literal NULL.
            plain->Run(1, {second, id, "2024-01-01 00:00:00", std::to_string(i), "DISK" + std::to_string(i), "0",
                           "1000", std::to_string(i + 1), "FILER", "jobs", PlatformWideToUtf8(PathOf(i)), "1"});
            // The id comes last because its placeholder stands in the WHERE clause, after the six
            // columns set.
            plain->Run(2, {"0", "2024-01-01 00:00:00", "2024-01-01 00:00:00", "1000", "2024-01-01 00:00:00", "1", id});
        }
        plain->Exec("COMMIT");
    });
    std::printf("%-10s  DBAR_RegisterLogicalArchive  %8.0f files/s  (%.2f s)\n", cataloguetest::BackendName(backend),
                files / ours, ours);
    std::printf("%-10s  plain prepared statements    %8.0f files/s  (%.2f s)\n", "", files / theirs, theirs);
    // The number of files is the same, so dividing the times the other way round compares speeds:
    // 1 s plain against 4 s ours prints 0.25.
    std::printf("%-10s  ours / plain: %.2f of the speed\n", "", theirs / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    unsigned files = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 100000;
    std::string which = argc > 2 ? argv[2] : "both";
    std::printf("Registering one archive of %u registered files (each: an entry row and the file's update)\n", files);
    try {
        if (which != "postgresql") {
            Bench(DBIF_Backend::SQLite, files);
        }
        if (which != "sqlite") {
            Bench(DBIF_Backend::PostgreSQL, files);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-catalogue-register: %s\n", e.what());
        return 1;
    }
    return 0;
}
