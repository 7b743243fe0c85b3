#pragma once
// The archive elements' task-message codes (AELM/AELM_Messages.def), of
// the task messages' code type.
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "AELM/AELM_Messages.def"

// The names of the archive elements' task-message codes.
const PlatformMessageTable& AELM_Messages();
