#pragma once
// What the archive catalogue's tests share: a catalogue of the test's own
// on each backend (logged on as the process's database), the module's log
// in a scratch file with the debug switches on, and registered files and
// records made the way the archive code makes them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_LocationKey.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace dbartest {

// The debug lines are part of what the tests check; the switches are read
// once per process, before the first test runs.
inline const bool kDebugSwitchesOn = [] {
    setenv("DBAR_diagDebug", "1", 1);
    setenv("DBPS_diagDebug", "1", 1);
    return true;
}();

// A GUID whose bytes are all the value, with the first and last byte given.
inline COMN_Guid Id(unsigned char fill, unsigned char first = 0, unsigned char last = 0)
{
    unsigned char bytes[16];
    for (unsigned char& byte : bytes) {
        byte = fill;
    }
    bytes[0] = first != 0 ? first : fill;
    bytes[15] = last != 0 ? last : fill;
    return COMN_Guid(bytes, 16);
}

inline std::string Text(const COMN_Guid& id) { return id.ToAscii85String(); }

using cataloguetest::Quote;

using cataloguetest::LocalTime;

// A complete entry of a physical archive (but for the primary data size
// when asked).
inline DBAR_ArchiveFile Entry(const COMN_Guid& fileId, const std::wstring& path, uint64_t size, uint64_t pathId,
                              bool withPrimaryDataSize = true)
{
    DBAR_ArchiveFile file;
    file.SetFileId(fileId);
    file.SetMediumLocation(L"DISK" + std::to_wstring(pathId));
    file.SetBytesWhenArchived(size);
    file.SetUncPath(L"\\\\FILER\\jobs\\" + path);
    file.SetModifiedDateWhenArchive(LocalTime(2024, 1, 10, 8, 0));
    file.SetCreationDateWhenArchive(LocalTime(2024, 1, 9, 7, 0));
    file.SetCrcWhenArchived(0x1234ABCDu);
    file.SetPathKind(DBAR_ArchiveFile::kPathKindFile);
    file.SetPathId(pathId);
    if (withPrimaryDataSize) {
        file.SetPrimaryDataSize(size);
    }
    return file;
}

class ArchiveCatalogueTest : public ::testing::TestWithParam<DBIF_Backend> {
protected:
    void SetUp() override
    {
        db = std::make_unique<cataloguetest::CatalogueTestDatabase>(GetParam());
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
    }

    // The module's log entries written since the test began.
    std::string Log() const { return testsupport::ReadFile(logFile); }

    // A registered file as the registration leaves it (state 0, never
    // archived).
    void SeedRegisteredFile(const COMN_Guid& id, const std::wstring& path) const
    {
        std::string utf8 = PlatformWideToUtf8(path);
        db->Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey, pathkind,"
                    " filestatecd, archivestatecd, filesize) VALUES (" +
                    Quote(Text(id)) + ", 'FILER', 'jobs', " + Quote(utf8) + ", " +
                    Quote(DBPS_LocationKey(L"FILER", L"jobs", path)) + ", 1, 0, 0, 0)");
    }

    void RegisterMedium(const COMN_Guid& id, uint64_t freeBytes, const std::wstring& name = L"Tape") const
    {
        DBAR_Medium medium;
        medium.SetMediumId(id);
        medium.SetName(name);
        medium.SetFreeSpace(freeBytes);
        DBAR_RegisterMedium(medium);
    }

    // A physical archive on the medium, added to the logical archive.
    static DBAR_PhysicalArchive& AddPhysicalArchive(DBAR_LogicalArchive& archive, const COMN_Guid& id,
                                                    const COMN_Guid& mediumId)
    {
        archive.AddPhysicalArchive(id);
        DBAR_PhysicalArchive& physical = archive.GetPhysicalArchive(id);
        physical.SetMediumId(mediumId);
        physical.SetStartLocation(L"DISK\\\\FILER\\media\\" + PlatformUtf8ToWide(Text(id)));
        physical.SetTotalBytes(1000);
        return physical;
    }

    std::unique_ptr<cataloguetest::CatalogueTestDatabase> db;
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
};

inline std::string BackendName(const ::testing::TestParamInfo<DBIF_Backend>& info)
{
    return cataloguetest::BackendName(info.param);
}

}  // namespace dbartest
