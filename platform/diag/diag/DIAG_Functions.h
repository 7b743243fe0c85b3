#pragma once
#include "rwtools/RWWString.h"

// This computer's name: the host name up to its first dot, in capitals, as
// Windows reports computer names.
const RWWString DIAG_GetComputerName();

// "<package> <yyyy-mm-dd hh:mm:ss.mmm> <text>" in local time.
RWWString DIAG_PrependPackageAndTime(const char* package, const wchar_t* text);
