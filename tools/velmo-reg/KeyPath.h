#pragma once
// Key paths as operators write them: a hive (HKLM or HKEY_LOCAL_MACHINE,
// HKCU, HKCR, HKU, HKCC, in any case) and the key below it, joined by
// backslashes.
#include <string>

#include "registry/Registry.h"

struct KeyPath {
    HKEY root = nullptr;
    std::wstring rootName;  // the hive's long name
    std::wstring subKey;    // empty for the hive itself

    std::wstring Full() const { return subKey.empty() ? rootName : rootName + L"\\" + subKey; }
};

// False with a message when the text names no hive or has an empty name in it.
bool ParseKeyPath(const std::wstring& text, KeyPath& path, std::string& error);

// The hives an export of everything walks, in their order.
extern const wchar_t* const kHiveNames[5];
