// Registering new physical archives: AELM_NewArchive::RegisterArchive of
// archives of 4096 files in state 3 (rows built from the file instances,
// their online sizes read from scratch files) on each backend, beside a
// plain prepared INSERT of the same rows into the SQLite catalogue in one
// transaction, in one run. Rows per second.
//     bench-archive-register [archives (default 4)] [sqlite|postgresql|both]
// PostgreSQL needs the shared server: scripts/services.sh start.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

using cataloguetest::CatalogueTestDatabase;

namespace {

// Writes 4096 small files into a scratch folder, maps the share \\FILER\jobs onto it, and then
// times registrations against a test catalogue for each chosen backend. Bench logs on and
// registers a medium first, then builds each archive untimed and measures only its RegisterArchive
// call. On SQLite it goes on to write equivalent rows by hand through PlainSqlite, under the id of
// the last archive registered. The share table has to be in place before Bench runs, because the
// archives name their files by share path.
constexpr unsigned kFiles = 4096;

// An exception from work passes straight through, so a failed run gives no figure.
double Seconds(const std::function<void()>& work)
{
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Number 7 gives \\FILER\jobs\J\f7.pdf, which the share table leads to jobs/J/f7.pdf in the
// scratch folder; main has to write its files under the same names.
std::wstring PathOf(unsigned number) { return L"\\\\FILER\\jobs\\J\\f" + std::to_wstring(number) + L".pdf"; }

// An archive of kFiles written files on the medium.
std::unique_ptr<AELM_NewArchive> Archive(const COMN_Guid& medium)
{
    RWTime when;
    auto archive = std::make_unique<AELM_NewArchive>(COMN_Guid(COMN_Guid::kCreate), when, medium, L"Pool",
                                                     COMN_Guid(COMN_Guid::kCreate), 1, L"Job");
    for (unsigned i = 0; i < kFiles; ++i) {
        // Numbering from i + 1 matches the archivefilepathid that PlainSqlite binds, so the first
        // file gets 1 in both.
        AELM_ArchiveFileInstance file(PathOf(i), true, i + 1, COMN_Guid(), AELM_ArchiveFileInstance::kOnline,
                                      PathOf(i));
        file.setFileSize(1000);
        file.setModifiedDateWhenArchived(when);
        file.SetLocation(AMDM_MediumLocation::Create(L"001 J\\f" + std::to_wstring(i) + L".pdf"));
        file.setSkipped();
        archive->AddFile(file);
    }
    // The archive's location is the common start of its files' locations, such as 001 J\f0.pdf.
    archive->SetLocation(AMDM_MediumLocation::Create(L"001 J\\"));
    return archive;
}

// Accepts two codes because a finished INSERT steps to SQLITE_DONE while open, prepare and exec
// answer SQLITE_OK. A step that yields a row would count as an error.
void Check(int status, sqlite3* db, const char* what)
{
    if (status != SQLITE_OK && status != SQLITE_DONE) throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The same rows as one archive's, written with one prepared INSERT in one
// transaction.
double PlainSqlite(const std::string& file, const std::string& physicalId)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open(file.c_str(), &db), db, "open");
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> owner(db, sqlite3_close);
    sqlite3_stmt* insert = nullptr;
    // The placeholders are numbered because ?5 was given to the second column; the binds below
    // follow these numbers, not the column order. The literal size 0 and remainder 1000 stand for
    // the 1000 bytes of each scratch file.
    Check(sqlite3_prepare_v2(db,
                             "INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm,"
                             " archivefilecrc, archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder,"
                             " archivefilepathid, archivefileservername, archivefilesharename, archivefilepathname,"
                             " archivefilepathkind, archivefileownerpathid)"
                             " VALUES (?1, ?5, '2024-01-01 00:00:00', 0, ?2, 0, 1000, ?3, 'FILER', 'jobs', ?4, 1,"
                             " NULL)",
                             -1, &insert, nullptr),
          db, "prepare");
    // Declared after the connection's owner so that it is destroyed first: sqlite3_close refuses
    // to close while a statement is still unfinalized.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(insert, sqlite3_finalize);
    const std::string noFile = COMN_Guid().ToAscii85String();  // the rows' file id, as registration stores it
    // Opening and preparing stay outside the clock; BEGIN and COMMIT are inside it.
    return Seconds([&] {
        Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
        for (unsigned i = 0; i < kFiles; ++i) {
            const std::string location = "001 J\\f" + std::to_string(i) + ".pdf";
            const std::string path = "J\\f" + std::to_string(i) + ".pdf";
            // SQLITE_STATIC makes SQLite keep the pointer without copying, so the strings must
            // live until the step is done. location and path last to the end of the iteration,
            // which is enough.
            sqlite3_bind_text(insert, 1, physicalId.data(), static_cast<int>(physicalId.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, location.data(), static_cast<int>(location.size()), SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, i + 1);
            sqlite3_bind_text(insert, 4, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 5, noFile.data(), static_cast<int>(noFile.size()), SQLITE_STATIC);
            Check(sqlite3_step(insert), db, "insert");
            // Without the reset, the next round's binds would fail with SQLITE_MISUSE.
            sqlite3_reset(insert);
        }
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    });
}

void Bench(DBIF_Backend backend, unsigned archives)
{
    CatalogueTestDatabase db(backend);
    if (DBIF_DatabaseFactory::Connect(L"bench", false) != 0) throw std::runtime_error("cannot log on");
    DBAR_Medium medium;
    medium.SetMediumId(COMN_Guid(COMN_Guid::kCreate));
    DBAR_RegisterMedium(medium);

    double ours = 0;
    std::string lastPhysical;
    for (unsigned a = 0; a < archives; ++a) {
        std::unique_ptr<AELM_NewArchive> archive = Archive(medium.GetMediumId());
        // The archive is built before the clock starts, so only the registration is measured.
        ours += Seconds([&] { archive->RegisterArchive(); });
        // Kept so that the plain rows go under a physical archive which the catalogue already
        // holds.
        lastPhysical = archive->GetPhysicalArchiveId().ToAscii85String();
    }
    // Converted before multiplying, so a large archive count can't wrap in unsigned arithmetic; 4
    // archives make 16384 rows.
    const double rows = double(archives) * kFiles;
    std::printf("%-10s  RegisterArchive          %9.0f rows/s  (%u archives, %.2f s)\n",
                cataloguetest::BackendName(backend), rows / ours, archives, ours);
    if (backend != DBIF_Backend::SQLite) return;
    double plain = 0;
    for (unsigned a = 0; a < archives; ++a) plain += PlainSqlite(db.Place(), lastPhysical);
    std::printf("%-10s  plain INSERT, one txn    %9.0f rows/s  (%.2f s)\n", "", rows / plain, plain);
    // Both sides write equally many rows, so the inverse ratio of the times is the ratio of the
    // speeds: 1 s plain against 2 s ours prints 0.50.
    std::printf("%-10s  ours / plain: %.2f of the speed\n", "", plain / ours);
}

}  // namespace

int main(int argc, char** argv)
{
    const unsigned archives = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 4;
    const std::string which = argc > 2 ? argv[2] : "both";
    testsupport::TempDir scratch;
    std::filesystem::create_directories(scratch.file("jobs/J"));
    for (unsigned i = 0; i < kFiles; ++i) {
        // The 1000 bytes agree with setFileSize in Archive and with the size in the plain INSERT.
        testsupport::WriteFile(scratch.file("jobs/J/f" + std::to_string(i) + ".pdf"), std::string(1000, 'x'));
    }
    PlatformShareTableData table;
    table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
    table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};  // no file daemon to ask
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    std::printf("Registering %u archives of %u files in state 3 each\n", archives, kFiles);
    try {
        // Any word other than the two backend names runs both.
        if (which != "postgresql") Bench(DBIF_Backend::SQLite, archives);
        if (which != "sqlite") Bench(DBIF_Backend::PostgreSQL, archives);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench-archive-register: %s\n", e.what());
        return 1;
    } catch (const COMN_Exception& e) {
        // GetText gives wide characters, hence %ls.
        std::fprintf(stderr, "bench-archive-register: %ls\n", e.GetText());
        return 1;
    }
    return 0;
}
