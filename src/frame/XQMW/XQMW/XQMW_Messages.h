#pragma once
// The frame's message codes (XQMW/XQMW_Messages.def).
#include <cstdint>

#include "rwtools/RWWString.h"
#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "XQMW/XQMW_Messages.def"

// The names and fixed texts of XQMW's codes.
const PlatformMessageTable& XQMW_Messages();

// The code's text; a code without one gives the text of 1051000. Every
// text ends in a blank: the frame appends the offending item.
RWWString XQMW_ErrorText(int32_t code);
