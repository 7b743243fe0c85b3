#pragma once
// A scratch folder offered as this computer's share DATA and as drive C:,
// installed as the share table for the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "registry/Registry.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

inline std::wstring ThisComputer()
{
    WCHAR name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    GetComputerNameW(name, &size);
    return name;
}

class LFIL_ShareFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(Share());
        std::filesystem::create_directories(m_dir.file("c"));
        m_data.localShares.push_back({L"Data", Share(), L""});
        m_data.drives[L'C'] = m_dir.file("c");
        m_table = std::make_shared<PlatformMemoryShareTable>(m_data);
        m_previous = PlatformSetShareTable(m_table);
    }
    void TearDown() override
    {
        PlatformSetShareTable(m_previous);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kSettings);
    }

    // The open retries of the configuration "Default" for this test.
    static void SetAccessSettings(DWORD retries, DWORD pauseMilliseconds)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  0);
        RegSetValueExW(key, L"MaxAccessRetries", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&retries), 4);
        RegSetValueExW(key, L"AccessRetrySleep", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&pauseMilliseconds), 4);
        RegCloseKey(key);
    }
    static constexpr const wchar_t* kSettings = L"Software\\Vesk\\Velmo\\Settings\\Default\\LFIL";

    std::string Share(const std::string& rest = "") const { return m_dir.file("share") + rest; }
    // \\<this computer>\data<rest>
    std::wstring Unc(const std::wstring& rest = L"") const { return L"\\\\" + ThisComputer() + L"\\data" + rest; }
    // The Windows form of the share's Linux folder.
    std::wstring Local(const std::wstring& rest = L"") const
    {
        return PlatformWindowsFormOfLinuxPath(Share()) + rest;
    }

    testsupport::TempDir m_dir;
    // A registry store of the test's own: tests run side by side.
    testsupport::ScopedEnv m_registry{"VELMO_REGISTRY", m_dir.file("registry.db")};
    PlatformShareTableData m_data;
    std::shared_ptr<PlatformMemoryShareTable> m_table;
    std::shared_ptr<PlatformShareTable> m_previous;
};
