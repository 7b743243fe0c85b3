#pragma once
// What the disk media tests share: a SQLite catalogue of the test's own
// (and its registry, with the release's configuration key where the starts
// of archives are recorded), the server FILER with the shares arch1, arch2 and
// jobs in a scratch folder (forks as named streams) and a share "dead"
// whose folder is missing, the disk factory registered as class 1 and its
// table forgotten before and after each test, the log in a scratch file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace edsktest {

inline const bool kDebugSwitchOn = [] {
    setenv("AMDM_diagDebug", "1", 1);
    return true;
}();

inline std::wstring W(const std::string& text) { return PlatformUtf8ToWide(text); }

class DiskMediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<cataloguetest::CatalogueTestDatabase>(DBIF_Backend::SQLite);
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\1.0\\Default", L"Created", L"by the test");
        for (const char* share : {"arch1", "arch2", "jobs"}) {
            std::filesystem::create_directories(scratch.file(share));
        }
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"arch1", scratch.file("arch1"), L""},
                                        {L"arch2", scratch.file("arch2"), L""},
                                        {L"jobs", scratch.file("jobs"), L""},
                                        {L"dead", scratch.file("dead"), L""}};
        table.details[L"FILER"].forkKinds = {{L"ARCH1", 1}, {L"ARCH2", 1}, {L"JOBS", 1}, {L"DEAD", 1}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        EDSK_MediumFactory::ForgetDiskPaths();
        EDSK_MediumFactory::Register();
    }

    void TearDown() override
    {
        if (AMDM_MediumFactoryBase::IsWritable()) {
            EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u) << "a medium is still held";
        }
        AMDM_MediumFactoryBase::RegisterFactory(1, nullptr);
        EDSK_MediumFactory::ForgetDiskPaths();
        EDSK_RawDiskIO::SetInjectorSetup(nullptr);
        PlatformSetShareTable(m_previous);
    }

    static void SetDiskArchivePath(const std::wstring& value)
    {
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", L"DiskArchivePath", value);
    }

    static void CatalogueMedium(const COMN_Guid& id, const std::wstring& name)
    {
        DBAR_Medium medium;
        medium.SetMediumId(id);
        medium.SetName(RWWString(name));
        medium.SetFreeSpace(1ull << 30);
        DBAR_RegisterMedium(medium);
    }

    std::string Log() const { return testsupport::ReadFile(logFile); }

    std::unique_ptr<cataloguetest::CatalogueTestDatabase> db;
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace edsktest
