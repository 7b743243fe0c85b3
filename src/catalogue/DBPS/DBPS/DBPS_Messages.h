#pragma once
// The registered-file module's codes (DBPS/DBPS_Messages.def), of the
// exceptions' code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "DBPS/DBPS_Messages.def"

// The names and fixed texts of the registered-file module's codes.
const PlatformMessageTable& DBPS_Messages();
