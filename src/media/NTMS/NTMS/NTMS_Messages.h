#pragma once
// The removable media's operator-request codes (NTMS/NTMS_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "NTMS/NTMS_Messages.def"

const PlatformMessageTable& NTMS_Messages();
