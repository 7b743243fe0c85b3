/*
 * Defines the function name and source file from which the included code builds the message table.
 */
#include "MTHR/MTHR_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION MTHR_Messages
#define VELMO_MESSAGE_TABLE_FILE "MTHR/MTHR_Messages.def"
#include "win32/Win32MessageTableSource.inc"
