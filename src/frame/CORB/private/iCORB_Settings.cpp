#include "private/iCORB_Settings.h"

uint32_t iCORB_Settings::ReadNumber(const wchar_t* name, uint32_t defaultValue, const wchar_t* description)
{
    // TODO(registry): read through the configuration values.
    return defaultValue;
}
