#include "XGEN/XGEN_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION XGEN_Messages
#define VELMO_MESSAGE_TABLE_FILE "XGEN/XGEN_Messages.def"
#include "win32/Win32MessageTableSource.inc"
