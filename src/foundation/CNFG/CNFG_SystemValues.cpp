#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CNFG/CNFG_RegNamedValue.h"

namespace {

// Read while the program's statics are initialised; a value that cannot be
// read stays empty.
CNFG_RegNamedValue<RWWString> g_primaryNodeName(L"SYSTEM", L"PrimaryNodeName", false);
CNFG_RegNamedValue<RWWString> g_splashScreenSuffix(L"SYSTEM", L"SplashScreenSuffix", false);
const bool g_pellimorEdition = g_splashScreenSuffix.Value().compareTo(L"PELLIMOR", RWWString::ignoreCase) == 0;

}  // namespace

RWWString CNFG_GetPrimaryNodeName() { return g_primaryNodeName.Value(); }

bool CNFG_IsPellimorEdition() { return g_pellimorEdition; }
