#pragma once
// The file-location codes (PFIL/PFIL_Messages.def), of the exceptions'
// code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "PFIL/PFIL_Messages.def"

// The names and fixed texts of the file-location codes.
const PlatformMessageTable& PFIL_Messages();
