/*
 * Builds the module's message table: the included source reads both macros.
 */
#include "AQMW/AQMW_Messages.h"
#define VELMO_MESSAGE_TABLE_FUNCTION AQMW_Messages
#define VELMO_MESSAGE_TABLE_FILE "AQMW/AQMW_Messages.def"
#include "win32/Win32MessageTableSource.inc"
