#include "private/iLFIL_AccessSettings.h"

// Until the configuration values can be read, the defaults hold.
DWORD iLFIL_ReadAccessSetting(iLFIL_AccessSetting which)
{
    return which == iLFIL_MaxAccessRetries ? 5 : 1000;
}
