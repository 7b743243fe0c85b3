#pragma once
// What the tests of the copy finder and the retrieve parser share: a
// SQLite catalogue with archived copies of files made the way archives
// record them, the share FILER\jobs in a scratch folder, and scripted
// answers to the medium questions (state per medium, pool, a rejection).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_MediumQueries.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "win32/Win32PathMap.h"

namespace copyfindertest {

using dbartest::Id;

// One medium as the factories would describe it.
struct ScriptedMedium {
    std::wstring pool;
    bool decommissioned = false;
    bool deallocated = false;
    bool enabled = true;
    bool online = true;
    bool drive = true;
    bool freeDriveInLibrary = false;
    bool idle = true;
    bool permanentlyMounted = false;
    int32_t rejectWith = 0;  // a COMN_Exception code thrown by every question
};

class ScriptedQueries : public AELM_MediumQueries {
public:
    std::map<COMN_Guid, ScriptedMedium> media;
    std::map<COMN_Guid, int> asked;  // classifications per medium

    bool IsMediumDecommissioned(const COMN_Guid& id) override
    {
        ++asked[id];
        return Of(id).decommissioned;
    }
    bool IsMediumDeallocated(const COMN_Guid& id) override { return Of(id).deallocated; }
    bool IsMediumEnabled(const COMN_Guid& id) override { return Of(id).enabled; }
    bool IsMediumOnline(const COMN_Guid& id) override { return Of(id).online; }
    bool HasDriveForMedium(const COMN_Guid& id) override { return Of(id).drive; }
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid& id) override { return id; }
    bool LibraryHasFreeDrive(const COMN_Guid& library) override { return Of(library).freeDriveInLibrary; }
    bool IsMediumIdle(const COMN_Guid& id) override { return Of(id).idle; }
    bool IsMediumPermanentlyMounted(const COMN_Guid& id) override { return Of(id).permanentlyMounted; }
    std::wstring GetMediumPoolName(const COMN_Guid& id) override { return Of(id).pool; }

private:
    const ScriptedMedium& Of(const COMN_Guid& id)
    {
        auto found = media.find(id);
        const int32_t code = found == media.end() ? ARCH_MSG_UNKNOWN_MEDIUM : found->second.rejectWith;
        if (code != 0) {
            throw COMN_Exception(code, L"scripted", L"CopyFinderTest", __LINE__);
        }
        return found->second;
    }
};

class CopyFinderTest : public dbartest::ArchiveCatalogueTest {
protected:
    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        std::filesystem::create_directories(scratch.file("jobs/J"));
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        AELM_SetMediumQueries(&queries);
    }
    void TearDown() override
    {
        AELM_SetMediumQueries(nullptr);
        PlatformSetShareTable(m_previous);
    }

    // A medium of the catalogue with its scripted answers.
    ScriptedMedium& Medium(const COMN_Guid& id, const std::wstring& name, const std::wstring& pool)
    {
        RegisterMedium(id, 1ull << 30, name);
        queries.media[id].pool = pool;
        return queries.media[id];
    }

    // One archived copy: a logical archive of its own (made at the day
    // given) with one physical archive on the medium holding the file.
    void Copy(const COMN_Guid& physical, const COMN_Guid& medium, int day, const COMN_Guid& fileId, uint64_t pathId,
              const std::wstring& path, uint32_t crc, const std::wstring& start = L"001 J\\1",
              const std::wstring& location = L"001 a.pdf", int modifiedHour = 8)
    {
        DBAR_LogicalArchive archive;
        archive.SetId(COMN_Guid(COMN_Guid::kCreate));
        archive.SetCreateTime(cataloguetest::LocalTime(2024, 2, day, 12, 0));
        archive.AddPhysicalArchive(physical);
        DBAR_PhysicalArchive& added = archive.GetPhysicalArchive(physical);
        added.SetMediumId(medium);
        added.SetStartLocation(start);
        added.SetTotalBytes(1000);
        DBAR_ArchiveFile file = dbartest::Entry(fileId, path, 100 + day, pathId);
        file.SetMediumLocation(location);
        file.SetCrcWhenArchived(crc);
        file.SetModifiedDateWhenArchive(cataloguetest::LocalTime(2024, 1, 10, modifiedHour, 0));
        added.AddFile(file);
        Seed(fileId, path);
        DBAR_RegisterLogicalArchive(CORB_ObjectId(Id(0x7A)), L"Job", archive);
    }

    // The registered file of the path below FILER\jobs, once.
    void Seed(const COMN_Guid& fileId, const std::wstring& path)
    {
        if (m_seeded.insert(fileId).second) {
            SeedRegisteredFile(fileId, path);
        }
    }

    // The registered file J\<name> and its instance.
    AELM_ArchiveFileInstance File(const COMN_Guid& fileId, uint64_t pathId, const std::wstring& name = L"a.pdf")
    {
        Seed(fileId, L"J\\" + name);
        const std::wstring path = L"\\\\FILER\\jobs\\J\\" + name;
        return AELM_ArchiveFileInstance(path, true, pathId, fileId, AELM_ArchiveFileInstance::kUnknown, path);
    }

    ScriptedQueries queries;
    std::shared_ptr<PlatformShareTable> m_previous;
    std::set<COMN_Guid> m_seeded;
};

}  // namespace copyfindertest
