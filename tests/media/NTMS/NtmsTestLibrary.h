/*
 * Prepares a removable-storage library in a temporary folder and then opens its store inside the
 * test process. SetUp runs the tool as a child process and takes the shared store after that run
 * has succeeded, so a test body starts with a filled store. Tests act on the library through Rsm
 * and look at the outcome through m_store, where Id supplies the GUID that Info needs.
 */
#pragma once
// The removable-storage tests' library: every test has a product root of
// its own with two drives and four blank DLT tapes made by the operator's
// tool, and reads the store directly.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NTMS/NTMS_Query.h"
#include "ntmsapi/NtmsStore.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class NtmsTestLibrary : public ::testing::Test {
protected:
    NtmsTestLibrary() : m_root("VELMO_ROOT", m_dir.path()) {}

    void SetUp() override
    {
        NTMS_Query::reset();
        ASSERT_EQ(Rsm({"init", "--drives", "2", "--tapes", "4"}).exitCode, 0);
        DWORD status = 0;
        m_store = PlatformNtmsStore::Shared(status);
        ASSERT_TRUE(m_store) << status;
    }
    void TearDown() override { NTMS_Query::reset(); }

    testsupport::ChildResult Rsm(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{VELMO_RSM};
        argv.insert(argv.end(), args.begin(), args.end());
        return testsupport::RunChild(argv, {{"VELMO_ROOT", m_dir.path()}});
    }

    GUID Id(DWORD type, const std::wstring& name)
    {
        GUID id{};
        // An unknown name is recorded as a failure without ending the test, so the caller goes on
        // with whatever the call left in the zeroed id.
        EXPECT_EQ(m_store->FindByName(type, name, id), 0u) << PlatformWideToUtf8(name);
        return id;
    }

    NTMS_OBJECTINFORMATIONW Info(const GUID& id, DWORD type)
    {
        NTMS_OBJECTINFORMATIONW info{};
        info.dwSize = sizeof(info);
        info.dwType = type;
        EXPECT_EQ(m_store->GetInformation(id, info), 0u);
        return info;
    }

    std::vector<GUID> Ids(DWORD type)
    {
        std::vector<GUID> ids;
        EXPECT_EQ(m_store->Enumerate(nullptr, type, ids), 0u);
        return ids;
    }

    // Must stay ahead of m_root: members are built in declaration order, and the constructor hands
    // this folder's path to m_root.
    testsupport::TempDir m_dir;
    testsupport::ScopedEnv m_root;
    RegistryTestStore m_registry;
    std::shared_ptr<PlatformNtmsStore> m_store;
};
