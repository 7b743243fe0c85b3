#include "COMN/COMN_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION COMN_Messages
#define VELMO_MESSAGE_TABLE_FILE "COMN/COMN_Messages.def"
#include "win32/Win32MessageTableSource.inc"
