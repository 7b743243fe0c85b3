#pragma once
// The codes of the task and operator messages (XGEN/XGEN_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "XGEN/XGEN_Messages.def"

const PlatformMessageTable& XGEN_Messages();
