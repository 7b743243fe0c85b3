#include "PQMW/PQMW_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION PQMW_Messages
#define VELMO_MESSAGE_TABLE_FILE "PQMW/PQMW_Messages.def"
#include "win32/Win32MessageTableSource.inc"
