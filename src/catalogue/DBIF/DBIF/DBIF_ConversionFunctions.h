#pragma once
// Yes/no columns hold the one-letter flags "T" and "F".
#include "rwtools/RWCString.h"

RWCString DBIF_BoolToDBFlag(bool value);
// "T" is true and "F" false, exactly (case matters); anything else throws
// COMN_UnrecoverableException COMN_MSG_INVALID_FLAG after an error line.
bool DBIF_DBFlagToBool(const RWCString& flag);
