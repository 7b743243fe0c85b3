#pragma once
// The message loop's codes (MTHR/MTHR_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "MTHR/MTHR_Messages.def"

// The names and fixed texts of MTHR's codes.
const PlatformMessageTable& MTHR_Messages();
