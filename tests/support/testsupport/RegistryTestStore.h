#pragma once
// A registry store of the test's own, for the tests of everything that
// keeps settings in the registry, and direct looks at it that do not go
// through the code under test.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "registry/Registry.h"
#include "testsupport/TestSupport.h"

class RegistryTestStore {
public:
    RegistryTestStore() : m_env("VELMO_REGISTRY", m_dir.file("registry.db")) {}

    std::string Path() const { return m_dir.file("registry.db"); }
    std::map<std::string, std::string> Environment() const { return {{"VELMO_REGISTRY", Path()}}; }

    static bool KeyExists(const wchar_t* path) { return KeyExists(HKEY_LOCAL_MACHINE, path); }
    static bool KeyExists(HKEY root, const wchar_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // The names of the key's values; none when the key is missing.
    static std::set<std::wstring> ValueNames(const wchar_t* path)
    {
        std::set<std::wstring> names;
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return names;
        }
        for (DWORD index = 0;; ++index) {
            WCHAR name[1024];
            DWORD length = 1024;
            if (RegEnumValueW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
                break;
            }
            names.insert(std::wstring(name, length));
        }
        RegCloseKey(key);
        return names;
    }

    // The value's type and interface bytes; false when it is missing.
    static bool Value(const wchar_t* path, const wchar_t* name, DWORD& type, std::string& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        DWORD size = 0;
        LONG status = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
        data.assign(size, '\0');
        if (status == ERROR_SUCCESS) {
            status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        }
        RegCloseKey(key);
        return status == ERROR_SUCCESS;
    }

    static void Set(const wchar_t* path, const wchar_t* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text)
    {
        Set(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    static void SetNumber(const wchar_t* path, const wchar_t* name, DWORD number)
    {
        Set(path, name, REG_DWORD, &number, sizeof(number));
    }

    static ULONGLONG LastWrite(const wchar_t* path)
    {
        HKEY key = nullptr;
        FILETIME time{};
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &time);
            RegCloseKey(key);
        }
        return PlatformFileTimeValue(time);
    }

    // The value's bytes in the Windows layout the store keeps.
    static std::string StoredBytes(const wchar_t* path, const wchar_t* name)
    {
        DWORD type = REG_NONE;
        std::string data;
        std::string stored;
        if (Value(path, name, type, data)) {
            PlatformRegistryStoredData(type, reinterpret_cast<const BYTE*>(data.data()),
                                       static_cast<DWORD>(data.size()), stored);
        }
        return stored;
    }

private:
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_env;
};
