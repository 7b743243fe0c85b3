#pragma once
// The archive catalogue's codes (DBAR/DBAR_Messages.def), of the
// exceptions' code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "DBAR/DBAR_Messages.def"

// The names and fixed texts of the archive catalogue's codes.
const PlatformMessageTable& DBAR_Messages();
