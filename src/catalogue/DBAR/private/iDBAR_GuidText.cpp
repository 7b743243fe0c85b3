/*
 * Wraps the GUID parser so that a text it rejects by throwing is logged before the exception goes
 * on.
 */
#include "private/iDBAR_GuidText.h"

#include "COMN/COMN_Exception.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBPS/DBPS_Diagnostics.h"

bool iDBAR_GuidFromText(COMN_Guid& guid, const char* text, const wchar_t* errorPrefix, const wchar_t* sourceFile)
{
    try {
        return guid.FromString(text);
    } catch (const COMN_Exception&) {
        // A null text is logged as an empty one.
        DBPS_Log('E', sourceFile, __LINE__, errorPrefix + DBIF_UTF8ToWide(text != nullptr ? text : "").std() + L"'");
        throw;
    }
}
