/*
 * Names the function and table that the included message source uses.
 */
#include "XTRM/XTRM_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION XTRM_Messages
#define VELMO_MESSAGE_TABLE_FILE "XTRM/XTRM_Messages.def"
#include "win32/Win32MessageTableSource.inc"
