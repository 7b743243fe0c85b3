#include "PeersMessages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION PeersMessages
#define VELMO_MESSAGE_TABLE_FILE "PeersMessages.def"
#include "win32/Win32MessageTableSource.inc"

const char* PeersMessageText(int32_t code)
{
    const char* text = PeersMessages().Text(static_cast<uint32_t>(code));
    return text != nullptr ? text : "";
}
