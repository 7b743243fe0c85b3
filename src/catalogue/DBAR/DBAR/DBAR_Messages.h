#pragma once
// The archive catalogue's codes (DBAR/DBAR_Messages.def), of the exceptions'
// code type.
#include <cstdint>

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "DBAR/DBAR_Messages.def"
