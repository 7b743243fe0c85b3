#include "HPRP/HPRP_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION HPRP_Messages
#define VELMO_MESSAGE_TABLE_FILE "HPRP/HPRP_Messages.def"
#include "win32/Win32MessageTableSource.inc"
