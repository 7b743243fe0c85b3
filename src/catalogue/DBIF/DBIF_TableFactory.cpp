#include "DBIF/DBIF_TableFactory.h"

#include <map>
#include <mutex>

#include "DBIF/DBIF_DBConnection.h"
#include "private/iDBIF_NameKey.h"
#include "private/iDBIF_SchemaObjects.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"DBIF_TableFactory";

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
    auto found = cache.names.find(iDBIF_NameKey(name));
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
        iDBIF_RaiseMissingObject(kFile, __LINE__,
                                 L"Table " + PlatformUtf8ToWide(name) + L" could not be found in the database.",
                                 L"bTableExists", L"A catalogue table is missing.");
    }
    cache.names[iDBIF_NameKey(name)] = spelled;
    return DBIF_Table(spelled);
}
