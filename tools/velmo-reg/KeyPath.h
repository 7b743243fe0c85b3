#pragma once
// Key paths as operators write them: a hive (HKLM or HKEY_LOCAL_MACHINE,
// HKCU, HKCR, HKU, HKCC, in any case) and the key below it, joined by
// backslashes; and the checks of the names the tool hands to the store.
#include <string>

#include "registry/Registry.h"

struct KeyPath {
    HKEY root = nullptr;
    std::wstring rootName;  // the hive's long name
    std::wstring subKey;    // empty for the hive itself

    std::wstring Full() const { return subKey.empty() ? rootName : rootName + L"\\" + subKey; }
};

// Whether a path names keys that exist already or keys to be made: new
// names must also be ones every export can write and the store can keep
// (no line break, no unpaired surrogate).
enum class NameUse { kExisting, kNew };

// False with a message when the text names no hive, has an empty name in
// it, or a name the use does not allow.
bool ParseKeyPath(const std::wstring& text, KeyPath& path, std::string& error, NameUse use = NameUse::kExisting);

// False with a message when the value name cannot be set.
bool CheckValueName(const std::wstring& name, std::string& error);

// A name for a message: long ones are cut after their start.
std::string ShownName(const std::wstring& name);

// The hives an export of everything walks, in their order.
extern const wchar_t* const kHiveNames[5];
