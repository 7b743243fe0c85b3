#pragma once
// The foundation's message codes (COMN/COMN_Messages.def); other modules
// raise them too (the catalogue its flag and size checks').
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "COMN/COMN_Messages.def"

// The names and fixed texts of COMN's codes.
const PlatformMessageTable& COMN_Messages();
