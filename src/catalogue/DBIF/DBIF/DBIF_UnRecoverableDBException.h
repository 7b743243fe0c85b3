#pragma once
// A database error that no retry mends (duplicate data, a missing parent
// key, a refused logon ...).
#include "DBIF/DBIF_DBException.h"

class DBIF_UnRecoverableDBException : public DBIF_DBException {
public:
    DBIF_UnRecoverableDBException(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line);
};
