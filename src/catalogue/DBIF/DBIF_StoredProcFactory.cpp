#include "DBIF/DBIF_StoredProcFactory.h"

#include <cctype>
#include <map>
#include <mutex>
#include <string>

#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_CoreProcedures.h"

namespace {

const wchar_t kFile[] = L"DBIF_StoredProcFactory";

std::string Upper(const char* name)
{
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

struct Registry {
    std::mutex lock;
    std::map<std::string, DBIF_ProcedureBody> bodies;
    Registry() { iDBIF_RegisterCoreProcedures(bodies); }
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();
    return *registry;
}

}  // namespace

void DBIF_StoredProcFactory::Register(const char* name, DBIF_ProcedureBody body)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.bodies[Upper(name)] = body;
}

bool DBIF_StoredProcFactory::IsRegistered(const char* name)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.bodies.count(Upper(name)) != 0;
}

DBIF_StoredProc DBIF_StoredProcFactory::GetStoredProc(const RWCString& name, const DBIF_DBConnection& connection)
{
    DBIF_ProcedureBody body = nullptr;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = registry.bodies.find(Upper(name.data()));
        if (found != registry.bodies.end()) {
            body = found->second;
        }
    }
    if (body == nullptr) {
        {
            DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
            line.stream() << L"Stored procedure " << name << L" could not be found in the database.";
            line.log();
        }
        LCMN_AssertionFailed(L"bProcExistsInDb", kFile, __LINE__);
        throw DBIF_UnRecoverableDBException(DBIF_Code_UnhandledError, L"A catalogue procedure is missing.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    if (DBIF_DiagnosticControl().isDebugEnabled()) {
        DIAG_LogMessage line('d', nullptr, kFile, __LINE__);
        line.stream() << L"Got " << name << L" for connection with id " << connection.GetCacheIndex();
        line.log();
    }
    return DBIF_StoredProc(name, body);
}

void DBCS_CompleteNotificationTx(const DBIF_DBConnection& connection)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_CompleteNotificationTx", connection);
    procedure.Execute(connection);
}

long DBCS_CompleteNotificationTxCount() { return iDBIF_CompleteNotificationCount(); }
