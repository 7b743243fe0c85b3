#pragma once
// The database layer's message codes (DBIF/DBIF_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "DBIF/DBIF_Messages.def"

// The names and fixed texts of the database layer's codes.
const PlatformMessageTable& DBIF_Messages();
