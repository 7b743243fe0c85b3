/*
 * Joins server, share and path with backslashes, case-folds the result and returns it as UTF-8, so
 * names differing only in case share a key.
 */
#include "DBPS/DBPS_LocationKey.h"

#include "DBIF/DBIF_DBStringUtil.h"
#include "GLIB/GLIB_CaseFold.h"

std::string DBPS_LocationKey(const std::wstring& server, const std::wstring& share, const std::wstring& path)
{
    return DBIF_WideToUTF8(RWWString(GLIB_CaseFold(server + L'\\' + share + L'\\' + path))).std();
}
