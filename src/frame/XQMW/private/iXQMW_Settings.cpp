/*
 * Reads a registry setting in two steps: a helper probes for the value and stores the default if
 * there is none, then the regular read fills the caller's variable. Both overloads share that
 * helper, passing the default as raw bytes with its registry type. A failed write throws before
 * the read, so the caller's variable is then still unchanged.
 */
#include "private/iXQMW_Settings.h"

#include <memory>

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "COMN/COMN_Win32Exception.h"
#include "registry/Registry.h"

namespace {

const wchar_t kFile[] = L"iXQMW_Settings";

// Writes the default of a missing value into the section's key.
void WriteWhenMissing(const RWWString& section, const wchar_t* name, DWORD type, const BYTE* data, DWORD size,
                      const wchar_t* description)
{
    CNFG_ConfigParamAccess access;
    std::unique_ptr<BYTE[]> stored;
    DWORD storedSize = 0;
    LONG result = access.AccessValue(section.data(), name, type, description, stored, storedSize);
    if (result != ERROR_SUCCESS || stored) {
        return;  // the read that follows reports a failure
    }
    // "HKEY_LOCAL_MACHINE\<key path>:<name>"
    std::wstring path = CNFG_ConfigParamAccess::KeyPath(section.data(), name).std();
    // For HKEY_LOCAL_MACHINE\A\B:Name this leaves A\B:Name, and the next line leaves A\B. Cutting
    // at the last colon keeps any colon within the key path.
    path = path.substr(path.find(L'\\') + 1);
    path = path.substr(0, path.rfind(L':'));
    HKEY key = nullptr;
    result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (result == ERROR_SUCCESS) {
        result = RegSetValueExW(key, name, 0, type, data, size);
        RegCloseKey(key);
    }
    // Holds the error of whichever step failed, creating the key or setting the value.
    if (result != ERROR_SUCCESS) {
        throw COMN_Win32Exception(result, CNFG_ConfigParamAccess::KeyPath(section.data(), name).data(), kFile,
                                  __LINE__);
    }
}

}  // namespace

void iXQMW_ReadSetting(const RWWString& section, const wchar_t* name, DWORD& value, DWORD defaultValue,
                       const wchar_t* description)
{
    WriteWhenMissing(section, name, REG_DWORD, reinterpret_cast<const BYTE*>(&defaultValue), sizeof(defaultValue),
                     description);
    CNFG_ConfigParamAccess().GetValue(section.data(), name, value, defaultValue, description);
}

void iXQMW_ReadSetting(const RWWString& section, const wchar_t* name, RWWString& value, const RWWString& defaultValue)
{
    // REG_SZ sizes count bytes including the terminating null: a three-character default gives (3
    // + 1) * 2 = 8.
    WriteWhenMissing(section, name, REG_SZ, reinterpret_cast<const BYTE*>(defaultValue.data()),
                     static_cast<DWORD>((defaultValue.length() + 1) * sizeof(WCHAR)), L"");
    CNFG_ConfigParamAccess().GetValue(section.data(), name, value, defaultValue, L"");
}
