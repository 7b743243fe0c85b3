#include "DBIF/DBIF_TableFactory.h"

#include <map>
#include <mutex>

#include "COMN/COMN_StreamOperators.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_SchemaObjects.h"

namespace {

const wchar_t kFile[] = L"DBIF_TableFactory";

std::string Lower(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return key;
}

struct Cache {
    std::mutex lock;
    std::map<std::string, std::string> names;  // lower case -> as the catalogue spells it
};

Cache& TheCache()
{
    static Cache* cache = new Cache();
    return *cache;
}

}  // namespace

DBIF_Table DBIF_TableFactory::GetTable(const std::string& name, const DBIF_DBConnection& connection)
{
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> guard(cache.lock);
    auto found = cache.names.find(Lower(name));
    if (found != cache.names.end()) {
        return DBIF_Table(found->second);
    }
    std::string spelled;
    try {
        spelled = iDBIF_ObjectName(connection.Sql(), connection.Backend(), name);
    } catch (...) {
        connection.RaiseFailure("table " + name);
    }
    if (spelled.empty()) {
        {
            DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
            line.stream() << L"Table " << name << L" could not be found in the database.";
            line.log();
        }
        LCMN_AssertionFailed(L"bTableExists", kFile, __LINE__);
        throw DBIF_UnRecoverableDBException(DBIF_Code_UnhandledError, L"A catalogue table is missing.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    cache.names[Lower(name)] = spelled;
    return DBIF_Table(spelled);
}
