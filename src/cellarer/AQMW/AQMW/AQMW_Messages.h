#pragma once
// The archive processor's task-message codes (AQMW/AQMW_Messages.def), of
// the task messages' code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "AQMW/AQMW_Messages.def"

// The names of the archive processor's task-message codes.
const PlatformMessageTable& AQMW_Messages();
