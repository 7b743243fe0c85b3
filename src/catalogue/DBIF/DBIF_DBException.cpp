#include "DBIF/DBIF_DBException.h"

#include "DBIF/DBIF_Messages.h"

DBIF_DBException::DBIF_DBException(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line)
    : COMN_Exception(code, text, sourceFile, line)
{
}

bool DBIF_IsCatalogueUnreachable(int32_t code)
{
    return code == DBIF_MSG_CATALOGUE_UNREACHABLE || code == DBIF_MSG_LOST_CONNECTION;
}

bool DBIF_IsCatalogueOutOfService(int32_t code)
{
    return DBIF_IsCatalogueUnreachable(code) || code == DBIF_MSG_CATALOGUE_FULL;
}
