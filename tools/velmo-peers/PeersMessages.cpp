#include "PeersMessages.h"

// clang-format off
const char* PeersMessageText(int32_t code)
{
    switch (code) {
#define VELMO_MESSAGE(name, value, text) case value: return text;
#include "PeersMessages.def"
    }
    return "";
}
// clang-format on
