#pragma once
// The purge program's own codes (PQMW/PQMW_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "PQMW/PQMW_Messages.def"

const PlatformMessageTable& PQMW_Messages();
