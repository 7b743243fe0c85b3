#include "PFIL/PFIL_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION PFIL_Messages
#define VELMO_MESSAGE_TABLE_FILE "PFIL/PFIL_Messages.def"
#include "win32/Win32MessageTableSource.inc"
