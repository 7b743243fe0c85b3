#pragma once
// The registry values of section "DBIF", each read when it is needed.
#include <string>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class iDBIF_Settings {
public:
    static constexpr const wchar_t* kSection = L"DBIF";
    static constexpr const wchar_t* kServer = L"SystemDatabaseName";
    static constexpr const wchar_t* kUser = L"SystemDatabaseLoginId";
    static constexpr const wchar_t* kPassword = L"SystemDatabaseLoginPassword";
    static constexpr const wchar_t* kKeyFile = L"PasswordKeyFile";

    // Values that must exist: a missing one throws.
    static RWWString Required(const wchar_t* name);
    static DWORD ConnectionsKeptOpen();
    static DWORD MaximumConnectionCount();
    static DWORD ConnectionAcquisitionTimeOut();
    static constexpr DWORD kDefaultConnectionAcquisitionTimeOut = 60000;
    // How long a SQLite call waits for another process's lock (ms).
    static DWORD BusyTimeout();
    // The file of the key that decrypts the stored password.
    static std::string KeyFile();

    // The section's key below HKEY_LOCAL_MACHINE.
    static std::wstring SectionPath();
    // Writes a text value of the section (the catalogue tool).
    static void WriteText(const wchar_t* name, const RWWString& value);
    // True when the value exists.
    static bool Exists(const wchar_t* name);
};
