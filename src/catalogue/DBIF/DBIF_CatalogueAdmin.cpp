/*
 * Sets up, upgrades, checks and re-passwords the catalogue, keeping two places in step: the local
 * settings (server, user, encrypted password) and the database itself. The public methods read the
 * settings into a Registered, open the database with them and then work on its schema or its
 * logon. SQLite catalogues keep a logon verifier in a table, while on PostgreSQL the password
 * belongs to the server's role. The key file must exist before a password can be encrypted, so the
 * paths that store a first password make it beforehand. Failures are raised as
 * DBIF_UnRecoverableDBException through Refuse where this code detects them itself.
 */
#include "DBIF/DBIF_CatalogueAdmin.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <openssl/rand.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstring>

#include "COMN/COMN_MessageText.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_Schema.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "cryp/CRYP.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "private/iDBIF_LogonVerifier.h"
#include "private/iDBIF_SchemaObjects.h"
#include "private/iDBIF_Settings.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

const char kDefaultLogin[] = "velmo";

[[noreturn]] void Refuse(const std::wstring& text)
{
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext, 0);
}

[[noreturn]] void RefuseWithSystemText(const std::wstring& text)
{
    RWWString reason;
    // The reason comes from the thread's last error, so a caller must reach this with that error
    // still set. After a POSIX call it has to be carried over from errno first, as Init does.
    COMN_GetSystemMessage(GetLastError(), reason);
    Refuse(text + reason.std());
}

std::string RandomPassword()
{
    static const char kCharacters[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    unsigned char bytes[24];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) {
        Refuse(L"No random password could be made.");
    }
    std::string password;
    for (unsigned char byte : bytes) {
        // The array size counts the closing NUL, hence the minus one: 57 characters remain,
        // without I, O, l, 0 and 1, which are easily misread. A byte of 60 gives 60 % 57 = 3, the
        // letter D. The password is 24 characters long, one for each random byte.
        password += kCharacters[byte % (sizeof(kCharacters) - 1)];
    }
    return password;
}

void StoreEncryptedPassword(const std::string& password)
{
    std::string keyFile = iDBIF_Settings::KeyFile();
    char* stored = CRYP_SimpleEncrypt(keyFile.c_str(), password.c_str());
    if (stored == nullptr) {
        RefuseWithSystemText(L"The password cannot be encrypted with the key file " + PlatformUtf8ToWide(keyFile) +
                             L": ");
    }
    std::string text = stored;
    // The text is copied first so that the buffer goes back to CRYP before the setting is written,
    // whatever that write does.
    CRYP_Free(stored);
    iDBIF_Settings::WriteText(iDBIF_Settings::kPassword, RWWString(PlatformUtf8ToWide(text).c_str()));
}

void MakeKeyFileWhenMissing()
{
    std::string keyFile = iDBIF_Settings::KeyFile();
    // The directory is the path up to its last slash: "/a/b/key" gives "/a/b".
    PlatformMakeDirectories(keyFile.substr(0, keyFile.rfind('/')));
    // A key file that is there is kept: a password already stored was encrypted with it and could
    // not be read back with another.
    if (access(keyFile.c_str(), F_OK) != 0 && !CRYP_CreateKeyFile(keyFile.c_str())) {
        RefuseWithSystemText(L"The key file " + PlatformUtf8ToWide(keyFile) + L" cannot be created: ");
    }
}

void WriteDefaults()
{
    // Comes first because StoreEncryptedPassword, at the end, needs the key file.
    MakeKeyFileWhenMissing();
    std::string server = "sqlite3:" + PlatformProductRoot() + "/catalogue.db";
    iDBIF_Settings::WriteText(iDBIF_Settings::kServer, RWWString(PlatformUtf8ToWide(server).c_str()));
    iDBIF_Settings::WriteText(iDBIF_Settings::kUser, RWWString(PlatformUtf8ToWide(kDefaultLogin).c_str()));
    StoreEncryptedPassword(RandomPassword());
}

// The registered logon in UTF-8. ReadRegistered fills it by reference, so the caller's object is
// the one whose destructor overwrites the password.
struct Registered {
    std::string server;
    std::string user;
    std::string password;
    ~Registered() { std::fill(password.begin(), password.end(), '\0'); }
};

void ReadRegistered(Registered& values)
{
    values.server = PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kServer).std());
    values.user = PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kUser).std());
    values.password = DBIF_DBManager::DecryptedPassword();
}

bool HasVerifier(const DBIF_Database& database, const std::string& user)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    return iDBIF_Guarded(session.get(), database.Backend(), "logon verifier", [&] {
        long long count = 0;
        *session << "SELECT COUNT(*) FROM dbif_logon WHERE loginid = :u", soci::use(user), soci::into(count);
        return count != 0;
    });
}

void SetPostgresPassword(const DBIF_Database& database, const std::string& user, const std::string& password)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    iDBIF_Guarded(session.get(), database.Backend(), "set password", [&] {
        // Reaches through SOCI to the libpq connection, because the verifier and the quoting
        // functions below work on a PGconn.
        PGconn* connection = static_cast<soci::postgresql_session_backend*>(session->get_backend())->conn_;
        // The server receives the verifier only, never the password.
        char* verifier = PQencryptPasswordConn(connection, password.c_str(), user.c_str(), "scram-sha-256");
        if (verifier == nullptr) {
            // Thrown inside the guarded function, so that it takes the same way out as a failure
            // of the statement itself.
            throw soci::soci_error(PQerrorMessage(connection));
        }
        char* quotedUser = PQescapeIdentifier(connection, user.c_str(), user.size());
        char* quotedVerifier = PQescapeLiteral(connection, verifier, strlen(verifier));
        // ALTER ROLE takes no bound parameters, so the name and the verifier go into the text,
        // quoted by libpq: the login velmo becomes "velmo" in double quotes.
        std::string sql = std::string("ALTER ROLE ") + (quotedUser ? quotedUser : "\"\"") + " PASSWORD " +
                          (quotedVerifier ? quotedVerifier : "''");
        // The statement holds copies by now. Freeing before it runs means that an exception from
        // it leaks none of the three.
        PQfreemem(verifier);
        PQfreemem(quotedUser);
        PQfreemem(quotedVerifier);
        *session << sql;
    });
}

// Keeps the password, the login's present one, once it logs on.
void StoreOnceItLogsOn(const std::string& server, const std::string& user, const std::string& password)
{
    // The connection itself is not kept. Open throws when the logon is refused, and then nothing
    // is stored.
    DBIF_DBManager::Open(server, user, password);
    MakeKeyFileWhenMissing();
    StoreEncryptedPassword(password);
}

// "5", "5 and 6", "5, 6 and 7".
std::string Numbers(const std::vector<int>& numbers)
{
    std::string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The last number is tested for before the comma is chosen, so with two numbers the second
        // gets " and " and no comma appears.
        text += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    }
    return text;
}

std::wstring Names(const std::vector<std::string>& names)
{
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        text += (i == 0 ? "" : ", ") + names[i];
    }
    return PlatformUtf8ToWide(text);
}

// The missing steps up to target. A table, view or column of a step the
// catalogue records that is not there is no step to apply: a table or
// column took its rows with it, and the step's statement would make it
// again empty, so that the programs would take a catalogue that lost what
// it held for a sound one. The catalogue is refused, naming what is
// missing, before anything is applied.
std::vector<int> ApplySteps(const DBIF_Database& database, int target)
{
    const std::vector<std::string> lost = DBIF_Schema::MissingObjects(database);
    if (!lost.empty()) {
        Refuse(L"The catalogue lacks " + Names(lost) +
               L" of the schema steps it records: an upgrade makes no table, view or column of a recorded step"
               L" again; restore the catalogue from a backup.");
    }
    return DBIF_Schema::Upgrade(database, target);
}

}  // namespace

// Can be run again: settings, catalogue file and verifier that exist are left as they are, and
// only missing steps are applied. Returns the steps applied by this call.
std::vector<int> DBIF_CatalogueAdmin::Init(int target)
{
    if (!iDBIF_Settings::Exists(iDBIF_Settings::kServer)) {
        WriteDefaults();
    }
    Registered values;
    ReadRegistered(values);
    // Opened without a logon because a new catalogue has no verifier yet to check the password
    // against.
    DBIF_Database database = DBIF_DBManager::WithoutLogon(values.server, values.user, values.password);
    if (database.Backend() == DBIF_Backend::SQLite) {
        // Without O_TRUNC an existing catalogue keeps its content. The mode 0600 applies only when
        // the file is created here, and gives access to its owner alone.
        int fd = open(database.Impl()->File().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Has to come before the message is built, as RefuseWithSystemText reads the last
            // error and not errno.
            SetLastErrorFromErrno();
            RefuseWithSystemText(L"The catalogue file cannot be created: ");
        }
        close(fd);
    }
    std::vector<int> applied = ApplySteps(database, target);
    // Runs after the schema steps because it queries dbif_logon. A verifier already there is not
    // replaced, so a repeated Init does not reset the login's password.
    if (database.Backend() == DBIF_Backend::SQLite && !HasVerifier(database, values.user)) {
        DBIF_DBManager::StoreLogonVerifier(database, values.user, values.password);
    }
    return applied;
}

// Unlike Init it writes no default settings and logs on with the registered password, so it works
// only on a catalogue already set up.
std::vector<int> DBIF_CatalogueAdmin::Upgrade(int target)
{
    Registered values;
    ReadRegistered(values);
    return ApplySteps(DBIF_DBManager::Open(values.server, values.user, values.password), target);
}

// Changes nothing and returns one text for each problem; an empty list means that no step and no
// object is missing.
std::vector<std::string> DBIF_CatalogueAdmin::Check()
{
    Registered values;
    ReadRegistered(values);
    DBIF_Database database = DBIF_DBManager::Open(values.server, values.user, values.password);
    std::vector<std::string> problems;
    const std::vector<int> steps = DBIF_Schema::MissingSteps(database);
    if (!steps.empty()) {
        // One missing step 6 reads "schema step 6 (velmo-catalogue upgrade applies it)"; with 6
        // and 7 it reads "schema steps 6 and 7" and ends in "them)".
        problems.push_back((steps.size() == 1 ? "schema step " : "schema steps ") + Numbers(steps) +
                           " (velmo-catalogue upgrade applies " + (steps.size() == 1 ? "it)" : "them)"));
    }
    for (const std::string& object : DBIF_Schema::MissingObjects(database)) {
        problems.push_back(object);
    }
    return problems;
}

// Returns true when the password was changed in the catalogue, and false when the given one was
// already the login's and was only stored in the settings.
bool DBIF_CatalogueAdmin::SetPassword(const std::string& password)
{
    if (password.empty()) {
        Refuse(L"An empty password is not accepted.");
    }
    if (!DBIF_DBManager::IsLogonText(password)) {
        Refuse(L"The password must be ASCII text: the logon takes no other.");
    }
    if (!iDBIF_Settings::Exists(iDBIF_Settings::kPassword)) {
        // A catalogue set up elsewhere.
        StoreOnceItLogsOn(PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kServer).std()),
                          PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kUser).std()), password);
        return false;
    }
    Registered values;
    ReadRegistered(values);
    DBIF_Database database;
    try {
        database = DBIF_DBManager::Open(values.server, values.user, values.password);
    } catch (const DBIF_DBException& refused) {
        if (DBIF_IsCatalogueUnreachable(refused.GetCode())) {
            // An unreachable catalogue says nothing about whether the stored password is right, so
            // the settings stay untouched.
            throw;
        }
        // The stored password was made for another catalogue (the SQLite
        // one a product root starts with, before the registry named a
        // server) or changed there since: the given one is the login's.
        StoreOnceItLogsOn(values.server, values.user, password);
        return false;
    }
    if (database.Backend() == DBIF_Backend::SQLite) {
        DBIF_DBManager::StoreLogonVerifier(database, values.user, password);
    } else {
        SetPostgresPassword(database, values.user, password);
    }
    // Stored only after the catalogue took the change: if that throws, the settings still hold the
    // password that logs on. If storing fails instead, calling again with the same password finds
    // the old one refused, logs on with the new one and stores it.
    StoreEncryptedPassword(password);
    return true;
}
