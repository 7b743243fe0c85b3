#include "DBIF/DBIF_DatabaseFactory.h"

#include <atomic>
#include <typeinfo>

#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_DBManager.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "LTHR/LTHR_ManualResetEventSemaphore.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"DBIF_DatabaseFactory";

LCMN_StaticCriticalSection s_connectLock;
std::atomic<bool> s_utilityCheck{false};

struct Shared {
    LTHR_ManualResetEventSemaphore connected{false};
    DBIF_Database database;
};

Shared& TheShared()
{
    static Shared* shared = new Shared();
    return *shared;
}

}  // namespace

int DBIF_DatabaseFactory::Connect(const RWWString& applicationName, bool utilityCheck)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"connecting to database with application name " << applicationName.data());
    try {
        LCMN_StaticCriticalSectionLock lock(s_connectLock);
        s_utilityCheck = utilityCheck;
        DBIF_Database database = DBIF_DBManager::LogonFromRegistry();
        Shared& shared = TheShared();
        {
            DBIF_DatabaseLock databaseLock(database);
            shared.database = database;
        }
        shared.connected.Set();
        return 0;
    } catch (const DBIF_UnRecoverableDBException& e) {
        DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
        line.stream() << L"caught exception, " << typeid(e).name() << L" error: " << e.GetText();
        line.log();
        return e.GetCode();
    } catch (...) {
        {
            DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
            line.stream() << L"caught unknown exception ";
            line.log();
        }
        DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
        line.stream() << L"Unknown exception connecting to database with application name " << applicationName.data();
        line.log();
        return 1;
    }
}

DBIF_Database DBIF_DatabaseFactory::GetDatabase()
{
    Shared& shared = TheShared();
    shared.connected.Wait(INFINITE);
    LCMN_StaticCriticalSectionLock lock(s_connectLock);
    return shared.database;
}

std::string DBIF_DatabaseFactory::CatalogueName()
{
    LCMN_StaticCriticalSectionLock lock(s_connectLock);
    const DBIF_Database& database = TheShared().database;
    return database.IsReady() ? database.ServerName() : std::string();
}

bool DBIF_DatabaseFactory::IsUtilityCheckEnabled() { return s_utilityCheck; }
