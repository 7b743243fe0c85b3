#pragma once
// The archive program's task message codes (AQMW/AQMW_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "AQMW/AQMW_Messages.def"

// The names and fixed texts of AQMW's codes.
const PlatformMessageTable& AQMW_Messages();
