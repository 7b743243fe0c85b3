#pragma once
// Logging on to the catalogue: the registry's values (section "DBIF"), the
// stored password decrypted with the key file, the backend's logon, and the
// checks of the schema version and of running database utilities.
#include <string>

#include "DBIF/DBIF_Database.h"

class DBIF_DBManager {
public:
    // Logs on with "SystemDatabaseName", "SystemDatabaseLoginId" and the
    // decrypted "SystemDatabaseLoginPassword", then checks the database.
    static DBIF_Database LogonFromRegistry();
    // Logs on and checks the database. A refused logon or an unusable name
    // throws DBIF_UnRecoverableDBException (DBIF_MSG_UNHANDLED_ERROR); a catalogue without a
    // schema version, or with an active utility while the utility check is
    // on, ends the process through the fatal-error path.
    static DBIF_Database Logon(const std::string& server, const std::string& user, const std::string& password);
    // Whether a server name, login or password can be used to log on: the
    // logon takes ASCII text only.
    static bool IsLogonText(const std::string& text);
    // The logon alone, without the checks (the catalogue tool).
    static DBIF_Database Open(const std::string& server, const std::string& user, const std::string& password);
    // The database object of the name, without a logon: a catalogue being
    // set up gets its schema before a logon can be checked. An unusable
    // name throws DBIF_UnRecoverableDBException (DBIF_MSG_UNHANDLED_ERROR).
    static DBIF_Database WithoutLogon(const std::string& server, const std::string& user, const std::string& password);
    // The clear password of the registry (decrypted with the key file named
    // by "PasswordKeyFile"); failures throw DBIF_UnRecoverableDBException.
    static std::string DecryptedPassword();
    // The PBKDF2 iterations of a verifier; the verifier carries its count,
    // so a check costs what the making cost. Only tests make verifiers with
    // fewer.
    static constexpr int kVerifierIterations = 100000;
    // The SQLite catalogue's verifier of the login's password.
    static void StoreLogonVerifier(const DBIF_Database& database, const std::string& user, const std::string& password,
                                   int iterations = kVerifierIterations);

private:
    static void CheckDatabase(const DBIF_Database& database);
};
