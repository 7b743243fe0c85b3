#pragma once
// The database layer's message codes (rows in DBIF_Messages.def).
#include <cstdint>

enum DBIF_MessageCode : int32_t {
#define DBIF_MESSAGE(name, code, text) DBIF_Code_##name = code,
#include "DBIF/DBIF_Messages.def"
#undef DBIF_MESSAGE
};

// The row's name ("DuplicateData") and text; null for a code not in the table.
const char* DBIF_MessageName(int32_t code);
const wchar_t* DBIF_MessageText(int32_t code);
