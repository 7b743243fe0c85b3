#pragma once
// The product's SYSTEM settings: values that an installation must provide
// and that the programs only read.
#include "rwtools/RWWString.h"

// The primary node's computer name, the SYSTEM configuration value
// "PrimaryNodeName" read once, at the first call; empty when it could not be
// read.
RWWString CNFG_GetPrimaryNodeName();
// True when the SYSTEM configuration value "SplashScreenSuffix", read once at
// the first call, is "PELLIMOR" in any case.
bool CNFG_IsPellimorEdition();
// The SYSTEM configuration value "HomeDirectory", read at each call; an
// empty one is reported as a failed assertion.
RWWString CNFG_GetHomeDirectory();
// The text value of that name in the key SYSTEM of the release's
// configuration (CNFG_SoftwareRegKey). With a machine name a local path
// below the value "VelmoRootDirectory" becomes the UNC path
// \\<machine>\VelmoHome\<rest>; a UNC value stays as it is. A missing value
// throws COMN_Win32Exception.
RWWString CNFG_GetDirectory(const wchar_t* machineName, const wchar_t* valueName);
// CNFG_GetDirectory of "ZadezevOrozevazi".
RWWString CNFG_GetZadezevOrozevazi(const wchar_t* machineName);
