/*
 * Defines JCKD_Messages by expanding the shared table source over the jackets' codes.
 */
#include "JCKD/JCKD_Messages.h"

#define VELMO_MESSAGE_TABLE_FUNCTION JCKD_Messages
#define VELMO_MESSAGE_TABLE_FILE "JCKD/JCKD_Messages.def"
#include "win32/Win32MessageTableSource.inc"
