/*
 * Looks up the retry count or the pause between retries in the configuration, with defaults of 5
 * retries and 1000 milliseconds.
 */
#include "private/iLFIL_AccessSettings.h"

#include "CNFG/CNFG_RegNamedValue.h"

DWORD iLFIL_ReadAccessSetting(iLFIL_AccessSetting which)
{
    if (which == iLFIL_MaxAccessRetries) {
        CNFG_RegNamedValue<DWORD> retries(L"LFIL", L"MaxAccessRetries", 5,
                                          L"Maximum number of times to retry a file operation if it fails, default = 5",
                                          false);
        return retries.Value();
    }
    // Any value of which other than iLFIL_MaxAccessRetries ends up here.
    CNFG_RegNamedValue<DWORD> pause(
        L"LFIL", L"AccessRetrySleep", 1000,
        L"The time in milliseconds to wait before retrying certain operation (e.g. open, default = 1000 ms", false);
    return pause.Value();
}
