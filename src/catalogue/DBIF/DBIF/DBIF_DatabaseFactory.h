#pragma once
// The process's catalogue database: Connect logs on once (from the
// registry); GetDatabase hands the database to every later user, waiting
// until a Connect has succeeded.
#include "DBIF/DBIF_Database.h"
#include "rwtools/RWWString.h"

class DBIF_DatabaseFactory {
public:
    // 0 on success; the code of a DBIF_UnRecoverableDBException that ended
    // the logon; 1 for any other failure.
    static int Connect(const RWWString& applicationName, bool utilityCheck);
    static DBIF_Database GetDatabase();
    // The "SystemDatabaseName" of the database the process logged on to
    // (it names no login); empty before a Connect has succeeded.
    static std::string CatalogueName();
    static bool IsUtilityCheckEnabled();
};
