#include "DBIF/DBIF_DBManager.h"

#include <soci/soci.h>

#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_ConversionFunctions.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "cryp/CRYP.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "private/iDBIF_DatabaseImpl.h"
#include "private/iDBIF_LogonVerifier.h"
#include "private/iDBIF_SchemaObjects.h"
#include "private/iDBIF_Settings.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBManager";

RWWString Wide(const std::string& text) { return RWWString(text.c_str(), RWWString::multiByte); }

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

[[noreturn]] void Refuse(const std::wstring& text)
{
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext, 0);
}

[[noreturn]] void Fatal(int line, const std::wstring& text)
{
    Log('E', line, text);
    LCMN_RaiseFatalError(std::wstring(kFile) + L"(" + std::to_wstring(line) + L"): FATAL ERROR");
}

// A SQLite catalogue checks the password against its verifier.
void VerifySqliteLogon(const DBIF_Database& database, const std::string& user, const std::string& password)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    bool accepted = iDBIF_Guarded(session.get(), database.Backend(), "logon", [&] {
        if (!iDBIF_ObjectExists(*session, database.Backend(), "dbif_logon")) {
            return false;
        }
        std::string verifier;
        soci::indicator indicator = soci::i_null;
        *session << "SELECT verifier FROM dbif_logon WHERE loginid = :u", soci::use(user),
            soci::into(verifier, indicator);
        return indicator == soci::i_ok && iDBIF_CheckVerifier(verifier, password);
    });
    if (!accepted) {
        Refuse(L"The catalogue refused the logon of user " + Wide(user).std() + L".");
    }
}

}  // namespace

bool DBIF_DBManager::IsLogonText(const std::string& text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

DBIF_Database DBIF_DBManager::Open(const std::string& server, const std::string& user, const std::string& password)
{
    if (!IsLogonText(server) || !IsLogonText(user) || !IsLogonText(password)) {
        Log('E', __LINE__, L" All parameters to the database where not valid ascii strings.");
        Refuse(L"All parameters specifed to log into the database were not valid ASCII strings.");
    }
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Logging on to database with  Server:" << Wide(server).std() << L" User:" << Wide(user).std()
                                                           << L" Password: *****");
    DBIF_Database database = WithoutLogon(server, user, password);
    if (database.Backend() == DBIF_Backend::SQLite) {
        VerifySqliteLogon(database, user, password);
    } else {
        // The backend's own logon refuses a wrong password.
        std::unique_ptr<soci::session> session = database.Impl()->Open();
    }
    return database;
}

DBIF_Database DBIF_DBManager::WithoutLogon(const std::string& server, const std::string& user,
                                           const std::string& password)
{
    return DBIF_Database(std::make_shared<iDBIF_DatabaseImpl>(server, user, password));
}

DBIF_Database DBIF_DBManager::Logon(const std::string& server, const std::string& user, const std::string& password)
{
    DBIF_Database database = Open(server, user, password);
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Number of connections kept open to the database = " << iDBIF_Settings::ConnectionsKeptOpen());
    try {
        CheckDatabase(database);
    } catch (const DBIF_DBException& e) {
        Log('E', __LINE__, std::wstring(L"DBIF_DBException attempting to access the database; ") + e.GetText() +
                               L"; database service name = '" + Wide(server).std() + L"'; database user name = '" +
                               Wide(user).std() + L"'");
        throw;
    } catch (const COMN_Exception& e) {
        Log('E', __LINE__, std::wstring(L"COMN_Exception attempting to access the database; ") + e.GetText() +
                               L"; database service name = '" + Wide(server).std() + L"'; database user name = '" +
                               Wide(user).std() + L"'");
        throw;
    }
    return database;
}

void DBIF_DBManager::CheckDatabase(const DBIF_Database& database)
{
    DBIF_DBConnection connection(database, false);
    connection.BeginTransaction();
    DBIF_StoredProc version = DBIF_StoredProcFactory::GetStoredProc("DBCS_GetLatestSchemaVersion", connection);
    version.Set("version", "");
    version.Execute(connection);
    std::string text = version.Get("version").AsText();
    if (text.empty()) {
        Fatal(__LINE__, L"Couldn't obtain a schema version from the database.");
    }
    Log('i', __LINE__, L"Connected to database; schema version = '" + Wide(text).std() + L"'");
    if (DBIF_DatabaseFactory::IsUtilityCheckEnabled()) {
        DBIF_StoredProc utilities = DBIF_StoredProcFactory::GetStoredProc("DBCS_Utility_ActiveCnt_R", connection);
        utilities.Set("UtilityCount", 0);
        utilities.Set("UtilityLimitToSysShutDwnReqd", DBIF_BoolToDBFlag(true).std());
        utilities.Execute(connection);
        if (utilities.Get("UtilityCount").AsInteger() != 0) {
            Fatal(__LINE__, L"The system cannot access the database, as at least one database utility is either "
                            L"running, or was previously interrupted.");
        }
    }
    connection.CommitTransaction();
}

std::string DBIF_DBManager::DecryptedPassword()
{
    std::string stored = PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kPassword).std());
    std::string keyFile = iDBIF_Settings::KeyFile();
    char* clear = CRYP_SimpleDecrypt(keyFile.c_str(), stored.c_str());
    if (clear == nullptr) {
        DWORD error = GetLastError();
        RWWString reason;
        COMN_GetSystemMessage(error, reason);
        Refuse(L"The stored catalogue password cannot be decrypted with the key file " + Wide(keyFile).std() +
               L": " + reason.std());
    }
    std::string password = clear;
    CRYP_Free(clear);
    return password;
}

DBIF_Database DBIF_DBManager::LogonFromRegistry()
{
    std::string server = PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kServer).std());
    std::string user = PlatformWideToUtf8(iDBIF_Settings::Required(iDBIF_Settings::kUser).std());
    std::string password = DecryptedPassword();
    DBIF_Database database = Logon(server, user, password);
    std::fill(password.begin(), password.end(), '\0');
    return database;
}

void DBIF_DBManager::StoreLogonVerifier(const DBIF_Database& database, const std::string& user,
                                        const std::string& password, int iterations)
{
    std::unique_ptr<soci::session> session = database.Impl()->Open();
    std::string verifier = iDBIF_MakeVerifier(password, iterations);
    iDBIF_Guarded(session.get(), database.Backend(), "logon verifier", [&] {
        soci::transaction transaction(*session);
        *session << "DELETE FROM dbif_logon WHERE loginid = :u", soci::use(user);
        *session << "INSERT INTO dbif_logon (loginid, verifier) VALUES (:u, :v)", soci::use(user),
            soci::use(verifier);
        transaction.commit();
    });
}
