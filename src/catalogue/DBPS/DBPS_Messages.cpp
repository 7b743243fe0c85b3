/*
 * Produces the module's message table from its definition file; both macros have to be defined
 * ahead of the include.
 */
#include "DBPS/DBPS_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION DBPS_Messages
#define VELMO_MESSAGE_TABLE_FILE "DBPS/DBPS_Messages.def"
#include "win32/Win32MessageTableSource.inc"
