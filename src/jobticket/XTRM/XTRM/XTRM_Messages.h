#pragma once
// The job-ticket model's message codes (XTRM/XTRM_Messages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "XTRM/XTRM_Messages.def"

// The names and fixed texts of XTRM's codes.
const PlatformMessageTable& XTRM_Messages();
