#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "LCMN/LCMN_Assert.h"

RWWString CNFG_GetHomeDirectory()
{
    RWWString home;
    try {
        CNFG_RegNamedValue<RWWString> cfgSystemHomeDirectoryPath(L"SYSTEM", L"HomeDirectory", true);
        home = cfgSystemHomeDirectoryPath.Value();
    } catch (const COMN_Exception&) {
        // An unreadable value counts as empty.
    }
    if (home.isNull()) {
        LCMN_AssertionFailed(L"!cfgSystemHomeDirectoryPath.isNull()", L"CNFG_GetHomeDirectory", 74);
    }
    return home;
}
