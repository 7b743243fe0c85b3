#include "NTMS/NTMS_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION NTMS_Messages
#define VELMO_MESSAGE_TABLE_FILE "NTMS/NTMS_Messages.def"
#include "win32/Win32MessageTableSource.inc"
