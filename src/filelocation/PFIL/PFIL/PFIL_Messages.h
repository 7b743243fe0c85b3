#pragma once
// The file-location codes (PFIL/PFIL_Messages.def), of the exceptions'
// code type.
#include <cstdint>

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "PFIL/PFIL_Messages.def"
