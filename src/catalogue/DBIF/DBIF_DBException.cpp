#include "DBIF/DBIF_DBException.h"

DBIF_DBException::DBIF_DBException(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line)
    : COMN_Exception(code, text, sourceFile, line)
{
}
