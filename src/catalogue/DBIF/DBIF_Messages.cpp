#include "DBIF/DBIF_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION DBIF_Messages
#define VELMO_MESSAGE_TABLE_FILE "DBIF/DBIF_Messages.def"
#include "win32/Win32MessageTableSource.inc"
