#include "DBIF/DBIF_StoredProcFactory.h"

#include <map>
#include <mutex>
#include <string>

#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "private/iDBIF_CoreProcedures.h"
#include "private/iDBIF_NameKey.h"
#include "private/iDBIF_SchemaObjects.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"DBIF_StoredProcFactory";

struct Procedure {
    DBIF_ProcedureBody body = nullptr;
    DBIF_ProcedureShape shape = DBIF_ProcedureShape::Statements;
};

struct Registry {
    std::mutex lock;
    std::map<std::string, Procedure> procedures;
    Registry()
    {
        std::map<std::string, DBIF_ProcedureBody> core;
        iDBIF_RegisterCoreProcedures(core);
        for (const auto& [name, body] : core) {
            procedures[name].body = body;
        }
    }
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();
    return *registry;
}

}  // namespace

DBIF_ProcedureBody DBIF_StoredProcFactory::Register(const char* name, DBIF_ProcedureBody body,
                                                    DBIF_ProcedureShape shape)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    Procedure& slot = registry.procedures[iDBIF_NameKey(name)];
    DBIF_ProcedureBody previous = slot.body;
    slot = Procedure{body, shape};
    return previous;
}

bool DBIF_StoredProcFactory::IsRegistered(const char* name)
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.procedures.count(iDBIF_NameKey(name)) != 0;
}

DBIF_StoredProc DBIF_StoredProcFactory::GetStoredProc(const RWCString& name, const DBIF_DBConnection& connection)
{
    Procedure procedure;
    {
        Registry& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        auto found = registry.procedures.find(iDBIF_NameKey(name.data()));
        if (found != registry.procedures.end()) {
            procedure = found->second;
        }
    }
    if (procedure.body == nullptr) {
        iDBIF_RaiseMissingObject(kFile, __LINE__,
                                 L"Stored procedure " + PlatformUtf8ToWide(name.std()) +
                                     L" could not be found in the database.",
                                 L"bProcExistsInDb", L"A catalogue procedure is missing.");
    }
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Got " << name << L" for connection with id " << connection.GetCacheIndex());
    return DBIF_StoredProc(name, procedure.body, procedure.shape);
}

void DBCS_CompleteNotificationTx(const DBIF_DBConnection& connection)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_CompleteNotificationTx", connection);
    procedure.Execute(connection);
}

long DBCS_CompleteNotificationTxCount() { return iDBIF_CompleteNotificationCount(); }
