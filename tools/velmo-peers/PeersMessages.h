#pragma once
// velmo-peers' failure codes and their texts (PeersMessages.def).
#include <cstdint>

#include "win32/Win32MessageTable.h"

#define VELMO_MESSAGE(name, code, text) inline constexpr int32_t name = code;
#include "PeersMessages.def"

// The names and fixed texts of the codes.
const PlatformMessageTable& PeersMessages();
// The fixed text of a code of the table ("" for others).
const char* PeersMessageText(int32_t code);
