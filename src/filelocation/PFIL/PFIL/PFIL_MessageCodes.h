#pragma once
// Named message codes of the file-location module (PFIL_MessageCodes.def).
#include <cstdint>

enum PFIL_MessageCode : int32_t {
#define PFIL_MESSAGE_CODE(name, code) name = code,
#include "PFIL/PFIL_MessageCodes.def"
#undef PFIL_MESSAGE_CODE
};
