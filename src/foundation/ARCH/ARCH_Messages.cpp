#include "ARCH/ARCH_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION ARCH_Messages
#define VELMO_MESSAGE_TABLE_FILE "ARCH/ARCH_Messages.def"
#include "win32/Win32MessageTableSource.inc"
