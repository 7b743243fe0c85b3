#pragma once
// The message catalogue's codes (HPRP/HPRP_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "HPRP/HPRP_Messages.def"

const PlatformMessageTable& HPRP_Messages();
