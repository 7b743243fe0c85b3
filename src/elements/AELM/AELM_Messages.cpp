/*
 * Sets the function name and list file that the shared Win32 message table source is built with.
 */
#include "AELM/AELM_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION AELM_Messages
#define VELMO_MESSAGE_TABLE_FILE "AELM/AELM_Messages.def"
#include "win32/Win32MessageTableSource.inc"
