// The miscellaneous files of an archive task: registered in a SQLite
// catalogue of the test's own as files of the jacket, forgotten once
// archived, and their registrations deleted when they were not.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "AQMW/AQMW_MiscFileCollection.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace {

const bool kDebugOn = [] {
    setenv("AQMW_diagDebug", "1", 1);
    return true;
}();

const char kJacket[] = "00000000-0000-0000-0001-000000000000";
const std::wstring kJobs = L"\\\\FILER\\JobsOnA\\Job 1\\";

class MiscFiles : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        std::filesystem::create_directories(scratch.file("jobs/Job 1"));
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"HomeDirectory",
                                   PlatformUtf8ToWide(scratch.path()));
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"JobsOnA", scratch.file("jobs"), L""}};
        m_previous = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }

    void TearDown() override { PlatformSetShareTable(m_previous); }

    std::wstring Online(const std::string& name, const std::string& content = "x")
    {
        testsupport::WriteFile(scratch.file("jobs/Job 1/" + name), content);
        return kJobs + PlatformUtf8ToWide(name);
    }

    int Rows(const std::string& table, const std::string& where = "1=1") const
    {
        return std::stoi(db.Query("SELECT COUNT(*) FROM " + table + " WHERE " + where));
    }

    // The id as a SQL literal of its stored text.
    static std::string Id(const COMN_Guid& id) { return cataloguetest::Quote(CORB_ObjectId(id).AsString().std()); }

    std::string Log() const { return testsupport::ReadFile(logFile); }

    cataloguetest::CatalogueTestDatabase db{DBIF_Backend::SQLite};
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
    COMN_Guid jacket{kJacket};
    std::shared_ptr<PlatformShareTable> m_previous;
};

}  // namespace

TEST_F(MiscFiles, FilesAreRegisteredAsTheJacketsAndTheUnreadableOrConflictingAreSkipped)
{
    const std::wstring a = Online("a.pdf", "alpha");
    const std::wstring b = Online("b.txt");
    const std::wstring gone = kJobs + L"gone.tmp";
    const std::wstring twice = Online("twice.txt");
    {
        AQMW_MiscFileCollection earlier(jacket);
        earlier.AddFile(twice);
        ASSERT_EQ(earlier.RegisterFiles(), 1u);
        earlier.MarkArchived(earlier.GetFileId(twice));
    }
    AQMW_MiscFileCollection files(jacket);
    for (const std::wstring& path : {a, gone, b, twice})
        files.AddFile(path);
    EXPECT_EQ(files.RegisterFiles(), 2u);

    const COMN_Guid idA = files.GetFileId(a);
    const COMN_Guid idB = files.GetFileId(b);
    EXPECT_FALSE(idA.IsNull());
    EXPECT_FALSE(idB.IsNull());
    EXPECT_NE(idA, idB);
    EXPECT_TRUE(files.GetFileId(gone).IsNull());
    EXPECT_TRUE(files.GetFileId(twice).IsNull());
    EXPECT_TRUE(files.GetFileId(kJobs + L"A.PDF").IsNull()) << "paths compare exactly";

    // The registration: the NT form through the standard share, its size, a
    // usage of kind 2 owned by the jacket.
    const std::string row = "regfileid = " + Id(idA);
    EXPECT_EQ(db.Query("SELECT fileservername || '|' || sharename || '|' || pathname || '|' || filesize "
                       "FROM dbcs_regfile WHERE " +
                       row),
              "FILER|JobsOnA|Job 1\\a.pdf|5");
    const std::string owner = Id(jacket);
    EXPECT_EQ(Rows("dbcs_regfileusage", row + " AND jckdid = " + owner + " AND ownerid = " + owner +
                                            " AND usagekindcd = 2 AND filekindcd = 0 AND ownerkindcd = 0"),
              1);

    const std::string log = Log();
    EXPECT_NE(log.find("The miscellaneous file '\\\\FILER\\JobsOnA\\Job 1\\gone.tmp' was not registered because it "
                       "was not found on-line."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("as miscellaneous against jacket: '" + jacket.ToAscii85String() +
                       "' --    FileAlreadyRegisteredBySameOwner"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Could not determine fileId for '\\\\FILER\\JobsOnA\\Job 1\\gone.tmp'"), std::string::npos);
}

TEST_F(MiscFiles, RegistrationsRunInCommittedBatchesOfAHundred)
{
    AQMW_MiscFileCollection files(jacket);
    for (int i = 0; i < 250; ++i)
        files.AddFile(Online("f" + std::to_string(i)));
    EXPECT_EQ(files.RegisterFiles(), 250u);
    EXPECT_EQ(Rows("dbcs_regfile"), 250);
    const std::string log = Log();
    EXPECT_EQ(testsupport::Occurrences(log, "Registered 100 miscellaneous files in one transaction"), 2u) << log;
    EXPECT_EQ(testsupport::Occurrences(log, "Registered 50 miscellaneous files in one transaction"), 1u) << log;
}

TEST_F(MiscFiles, WhatWasNotArchivedIsUnregisteredOnceAndFailuresAreTriedAgainByTheDestructor)
{
    const std::wstring kept = Online("kept.pdf");
    const std::wstring dropped = Online("dropped.pdf");
    const std::wstring lost = Online("lost.pdf");
    COMN_Guid keptId, lostId;
    {
        AQMW_MiscFileCollection files(jacket);
        EXPECT_EQ(files.UnregisterUnprocessed(), 0u) << "nothing registered, nothing to do";
        for (const std::wstring& path : {kept, dropped, lost})
            files.AddFile(path);
        ASSERT_EQ(files.RegisterFiles(), 3u);
        keptId = files.GetFileId(kept);
        lostId = files.GetFileId(lost);
        files.MarkArchived(keptId);
        files.MarkArchived(COMN_Guid(COMN_Guid::kCreate));  // unknown: nothing happens
        // Someone else removed one registration: its deletion fails.
        db.Execute("DELETE FROM dbcs_regfileusage WHERE regfileid = " + Id(lostId));
        db.Execute("DELETE FROM dbcs_regfile WHERE regfileid = " + Id(lostId));

        uint32_t failures = 9;
        EXPECT_EQ(files.UnregisterUnprocessed(&failures), 1u);
        EXPECT_EQ(failures, 1u);
        EXPECT_EQ(files.GetPendingCount(), 1u);
        EXPECT_EQ(Rows("dbcs_regfile"), 1);
        EXPECT_EQ(Rows("dbcs_regfile", "regfileid = " + Id(keptId)), 1) << "the archived file stays";
    }
    const std::string log = Log();
    const std::string failure = "Caught CORB exception unregistering file[" + lostId.ToAscii85String() + "]";
    size_t failures = 0;
    for (size_t at = log.find(failure); at != std::string::npos; at = log.find(failure, at + 1))
        ++failures;
    EXPECT_EQ(failures, 2u) << log;
    EXPECT_NE(log.find("Could not unregister 2 files for job = " + jacket.ToAscii85String()), std::string::npos) << log;
}

TEST_F(MiscFiles, APathThatDoesNotResolveStopsTheRegistrationAndEarlierBatchesStay)
{
    AQMW_MiscFileCollection files(jacket);
    for (int i = 0; i < 120; ++i)
        files.AddFile(Online("f" + std::to_string(i)));
    files.AddFile(L"C:\\not\\unc.pdf");
    files.AddFile(Online("after.pdf"));
    EXPECT_THROW(static_cast<void>(files.RegisterFiles()), COMN_Exception);
    EXPECT_EQ(Rows("dbcs_regfile"), 100) << "the first batch was committed, the second rolled back";
}
