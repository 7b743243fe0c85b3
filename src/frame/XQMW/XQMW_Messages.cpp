#include "XQMW/XQMW_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION XQMW_Messages
#define VELMO_MESSAGE_TABLE_FILE "XQMW/XQMW_Messages.def"
#include "win32/Win32MessageTableSource.inc"

RWWString XQMW_ErrorText(int32_t code)
{
    const char* text = XQMW_Messages().Text(code);
    if (text == nullptr || *text == '\0') {
        text = XQMW_Messages().Text(XQMW_MSG_NO_MESSAGE);
    }
    return RWWString(text, RWWString::ascii);
}
