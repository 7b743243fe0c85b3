#pragma once
// What the media tests share: a SQLite catalogue of the test's own that
// the process is logged on to, fake factories of both classes registered
// with the medium factory (scripts the test changes), the log in a scratch
// file with the "AMDM" debug lines on, and media catalogued as the
// archive program finds them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/FakeMedia.h"
#include "testsupport/TestSupport.h"

namespace amdmtest {

inline const bool kDebugSwitchOn = [] {
    setenv("AMDM_diagDebug", "1", 1);
    return true;
}();

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGB = 1ull << 30;

// A GUID whose bytes all are the value.
inline COMN_Guid Id(unsigned char fill)
{
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = fill;
    }
    return COMN_Guid(bytes, 16);
}

class MediaTest : public testing::Test {
protected:
    void SetUp() override
    {
        db = std::make_unique<cataloguetest::CatalogueTestDatabase>(DBIF_Backend::SQLite);
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        disk->mediumClass = AMDM_DiskMediumClass;
        removable->mediumClass = AMDM_RemovableMediumClass;
    }

    void TearDown() override
    {
        if (AMDM_MediumFactoryBase::IsWritable()) {
            EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u) << "a medium is still held";
        }
    }

    // A medium of the class's script, catalogued with that free space.
    std::shared_ptr<testsupport::FakeMediumScript> Catalogue(testsupport::FakeFactoryScript& factory,
                                                             const COMN_Guid& id, uint64_t freeBytes,
                                                             const std::wstring& name = L"T0001")
    {
        DBAR_Medium medium;
        medium.SetMediumId(id);
        medium.SetName(RWWString(name));
        medium.SetFreeSpace(freeBytes);
        DBAR_RegisterMedium(medium);
        return factory.Add(id);
    }

    // The free space the catalogue holds for the medium, read by sqlite3.
    std::string StoredFreeSpace(const COMN_Guid& id) const
    {
        return db->ClientQuery("SELECT archivemedmfreegb * 1073741824 + archivemedmfreegbremainder FROM dbcs_archmedm"
                               " WHERE archivemedmid = '" +
                               id.ToAscii85String() + "'");
    }

    std::string Log() const { return testsupport::ReadFile(logFile); }

    std::unique_ptr<cataloguetest::CatalogueTestDatabase> db;
    std::shared_ptr<testsupport::FakeFactoryScript> disk = std::make_shared<testsupport::FakeFactoryScript>();
    std::shared_ptr<testsupport::FakeFactoryScript> removable = std::make_shared<testsupport::FakeFactoryScript>();
    testsupport::FakeFactoryRegistration diskRegistration{(disk->mediumClass = AMDM_DiskMediumClass, disk)};
    testsupport::FakeFactoryRegistration removableRegistration{
        (removable->mediumClass = AMDM_RemovableMediumClass, removable)};
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
};

}  // namespace amdmtest
