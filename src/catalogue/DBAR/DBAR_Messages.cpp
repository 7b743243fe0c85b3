/*
 * Names the message table's function and its entry file in macros, which must precede the include
 * that uses them.
 */
#include "DBAR/DBAR_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION DBAR_Messages
#define VELMO_MESSAGE_TABLE_FILE "DBAR/DBAR_Messages.def"
#include "win32/Win32MessageTableSource.inc"
