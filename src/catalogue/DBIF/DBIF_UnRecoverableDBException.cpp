#include "DBIF/DBIF_UnRecoverableDBException.h"

DBIF_UnRecoverableDBException::DBIF_UnRecoverableDBException(int32_t code, const wchar_t* text,
                                                             const wchar_t* sourceFile, int32_t line)
    : DBIF_DBException(code, text, sourceFile, line)
{
}
