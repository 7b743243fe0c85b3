#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"

// Each read once, at its first use (not while the program's statics are
// initialised, so that a program that only prints its usage leaves the
// registry alone); a value that cannot be read stays empty.
RWWString CNFG_GetPrimaryNodeName()
{
    static const RWWString name = CNFG_RegNamedValue<RWWString>(L"SYSTEM", L"PrimaryNodeName", false).Value();
    return name;
}

bool CNFG_IsPellimorEdition()
{
    static const bool pellimor = CNFG_RegNamedValue<RWWString>(L"SYSTEM", L"SplashScreenSuffix", false)
                                     .Value()
                                     .compareTo(L"PELLIMOR", RWWString::ignoreCase) == 0;
    return pellimor;
}
