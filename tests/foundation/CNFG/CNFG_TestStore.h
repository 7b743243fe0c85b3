/*
 * Points VELMO_REGISTRY at a database file in a temporary directory for as long as the object
 * lives. The static helpers take no object and go through the registry interface under
 * HKEY_LOCAL_MACHINE, so a test needs a live instance before calling them. StoredBytes instead
 * opens the database itself, which shows what was really written.
 */
#pragma once
// A registry store of the test's own, and direct looks at it that do not go
// through the classes under test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "registry/Registry.h"
#include "testsupport/TestSupport.h"

class CNFG_TestStore {
public:
    CNFG_TestStore() : m_env("VELMO_REGISTRY", m_dir.file("registry.db")) {}

    std::string Path() const { return m_dir.file("registry.db"); }
    // For child processes, which then open the same store file as the test.
    std::map<std::string, std::string> Environment() const { return {{"VELMO_REGISTRY", Path()}}; }

    static bool KeyExists(const wchar_t* path)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // The value's type and interface bytes; false when it is missing.
    static bool Value(const wchar_t* path, const wchar_t* name, DWORD& type, std::string& data)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return false;
        }
        DWORD size = 0;
        // Asks for the size first, with no buffer, so that data can be sized before the second
        // call fills it. If the key does not open, type and data keep what the caller had in them.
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
        // ASSERT_EQ returns from this function only, which is why it must be void; the calling
        // test runs on after a failure.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    static void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text)
    {
        // The size is in bytes and counts the terminator: "7.1" gives (3 + 1) * sizeof(WCHAR), and
        // an empty text still stores one null character.
        Set(path, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    }
    static void SetNumber(const wchar_t* path, const wchar_t* name, DWORD number)
    {
        Set(path, name, REG_DWORD, &number, sizeof(number));
    }

    // A key that does not open leaves the time at zero instead of reporting an error.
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

    // The bytes the store file holds for the value, read past the interface.
    std::string StoredBytes(const std::string& valueName) const
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        // Selects by value name alone, without the key path, so the name should be unique in the
        // store. No match gives an empty string.
        sqlite3_prepare_v2(db, "SELECT data FROM key_values WHERE name = ?1", -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, valueName.c_str(), -1, SQLITE_TRANSIENT);
        std::string bytes;
        if (sqlite3_step(statement) == SQLITE_ROW) {
            // Copied here because the blob belongs to the statement and is gone once that is
            // finalized.
            bytes.assign(static_cast<const char*>(sqlite3_column_blob(statement, 0)),
                         static_cast<size_t>(sqlite3_column_bytes(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return bytes;
    }

private:
    // Must stay ahead of m_env, whose initializer calls m_dir.file(); it is also destroyed after
    // it.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_env;
};
