#include "private/iCORB_Settings.h"

#include "CNFG/CNFG_RegNamedValue.h"

uint32_t iCORB_Settings::ReadNumber(const wchar_t* name, uint32_t defaultValue, const wchar_t* description)
{
    // Read afresh each time: a new ORB takes the values of the moment.
    CNFG_RegNamedValue<DWORD> value(L"CORB", name, defaultValue, description, true);
    return value.Value();
}
