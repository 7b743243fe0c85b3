/*
 * Gives the module its logging, its settings and its precondition reports. Settings catch
 * COMN_Exception here and turn it into a default or false, so callers need no handler for it.
 */
#include "private/iSEQM_Log.h"

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "SEQM/SEQM_Diagnostics.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

void iSEQM_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

std::wstring iSEQM_StatusText(DWORD code, int kind)
{
    return PlatformUtf8ToWide(ARCH_ErrorCode(code, kind).ToString());
}

bool iSEQM_DebugEnabled() { return SEQM_DiagnosticControl().isDebugEnabled(); }

DWORD iSEQM_ReadSetting(const wchar_t* name, DWORD defaultValue)
{
    try {
        CNFG_ConfigParamAccess access;
        // Preset, so the default is also what comes back if the call leaves the value alone.
        DWORD value = defaultValue;
        access.GetExistingValue(L"SEQM", name, value);
        return value;
    } catch (const COMN_Exception&) {
        return defaultValue;
    }
}

bool iSEQM_TakeReleaseSetting(const wchar_t* name, DWORD& value, DWORD& deleteError)
{
    deleteError = 0;
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        // Full access is asked for because the value is deleted below; if the open throws, the
        // result is false even when the value exists.
        key.Open(L"SEQM", KEY_ALL_ACCESS);
        key.GetDWordValue(name, value);
        // The inner handler keeps a failed deletion from reaching the outer one, which would
        // report the value as absent. A value that could not be deleted can be taken again by the
        // next call.
        try {
            key.DeleteValue(name);
        } catch (const COMN_Exception&) {
            deleteError = key.GetLastError();
        }
        return true;
    } catch (const COMN_Exception&) {
        return false;
    }
}

bool iSEQM_Precondition(bool holds, const wchar_t* expression, const wchar_t* sourceFile, int line)
{
    // Reporting does not stop the caller, which has to act on the returned result itself.
    if (!holds) {
        DIAG_OnPreconditionFailure(expression, nullptr, sourceFile, line);
    }
    return holds;
}
