#pragma once
// The jackets' message codes (JCKD/JCKD_Messages.def), of the exceptions'
// code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "JCKD/JCKD_Messages.def"

// The names and fixed texts of the jackets' codes.
const PlatformMessageTable& JCKD_Messages();
