#include "private/iDBIF_Settings.h"

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_WatchedNumber.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "registry/Registry.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"

namespace {

DWORD Number(const wchar_t* name, DWORD defaultValue, const wchar_t* description)
{
    CNFG_ConfigParamAccess access;
    DWORD value = defaultValue;
    access.GetValue(iDBIF_Settings::kSection, name, value, defaultValue, description);
    return value;
}

}  // namespace

std::wstring iDBIF_Settings::SectionPath()
{
    std::wstring path = CNFG_ConfigParamAccess::KeyPath(kSection, L"").std();
    static const std::wstring kRoot = L"HKEY_LOCAL_MACHINE\\";
    if (path.rfind(kRoot, 0) == 0) {
        path.erase(0, kRoot.size());
    }
    if (!path.empty() && path.back() == L':') {
        path.pop_back();
    }
    return path;
}

RWWString iDBIF_Settings::Required(const wchar_t* name)
{
    CNFG_ConfigParamAccess access;
    RWWString value;
    try {
        access.GetExistingValue(kSection, name, value);
    } catch (const COMN_UnrecoverableException& e) {
        if (Exists(name)) {
            throw;
        }
        // The same failure, naming what an operator has to set.
        std::wstring text = L"The registry value " + CNFG_ConfigParamAccess::KeyPath(kSection, name).std() +
                            L" is missing: velmo-catalogue init sets a catalogue up.";
        throw COMN_UnrecoverableException(e.GetCode(), text.c_str(), L"iDBIF_Settings", __LINE__);
    }
    return value;
}

DWORD iDBIF_Settings::ConnectionsKeptOpen()
{
    return Number(L"ConnectionsKeptOpenToDatabase", 15, L"Number of connection kept open to the database");
}

DWORD iDBIF_Settings::MaximumConnectionCount()
{
    // Asked whenever the pool is set up again, which a single-threaded caller
    // does for every query.
    static CNFG_WatchedNumber value(kSection, L"MaximumConnectionCount", 128,
                                    L"Maximum number of database connections per process");
    return value.Get();
}

DWORD iDBIF_Settings::ConnectionAcquisitionTimeOut()
{
    return Number(L"ConnectionAcquisitionTimeOut", kDefaultConnectionAcquisitionTimeOut,
                  L"Connection acquisition timeout (in milliseconds). 0 = infinite timeout.");
}

DWORD iDBIF_Settings::BusyTimeout()
{
    return Number(L"BusyTimeout", 5000,
                  L"How long a SQLite catalogue call waits for another process's lock (in milliseconds)");
}

std::string iDBIF_Settings::KeyFile()
{
    CNFG_ConfigParamAccess access;
    RWWString defaultPath(PlatformProductPath("etc/catalogue.key", false).c_str(), RWWString::multiByte);
    RWWString value = defaultPath;
    access.GetValue(kSection, kKeyFile, value, defaultPath,
                    L"File of the key that decrypts SystemDatabaseLoginPassword (owner-only)");
    return PlatformWideToUtf8(value.std());
}

void iDBIF_Settings::WriteText(const wchar_t* name, const RWWString& value)
{
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SectionPath().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data()),
                                static_cast<DWORD>((value.length() + 1) * sizeof(WCHAR)));
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        throw COMN_Win32Exception(status, CNFG_ConfigParamAccess::KeyPath(kSection, name).data(), L"iDBIF_Settings",
                                  __LINE__);
    }
}

bool iDBIF_Settings::Exists(const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SectionPath().c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    LONG status = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}
