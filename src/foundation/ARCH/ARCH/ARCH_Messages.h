#pragma once
// The archive status codes (ARCH/ARCH_Messages.def), of the status value's
// type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr uint32_t name = code;
#include "ARCH/ARCH_Messages.def"

// The names and texts of the archive status codes.
const PlatformMessageTable& ARCH_Messages();
