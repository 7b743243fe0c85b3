// The catalogue's record that a purge removed a job's folder: one per
// jacket, for the folder it names (in any letter case), and what a
// catalogue without the record's table makes of the calls.
#include "DBPS/DBPS_RemovedJobFolder.h"
#include "DBIF/DBIF_DBTXManagerForThread.h"
#include "DBIF/DBIF_Schema.h"
#include "DBPS/DBPS_JacketRecord.h"
#include "PFIL/PFIL_FileLocation.h"
#include "RegisteredFileTest.h"
#include "testsupport/PeersCalls.h"
#include "win32/Win32CodePage.h"

using namespace dbpstest;

namespace {

const RWWString kFolder(L"\\\\FILER\\jobs\\Job 1");

class RemovedJobFolders : public CatalogueTest {
protected:
    COMN_Guid jacket{COMN_Guid::kCreate};
    COMN_Guid other{COMN_Guid::kCreate};
};

TEST_P(RemovedJobFolders, ARecordNamesItsJacketsFolderUntilItIsErased)
{
    EXPECT_FALSE(DBPS_IsJobFolderNotedRemoved(jacket, kFolder));
    ASSERT_TRUE(DBPS_NoteJobFolderRemoved(jacket, kFolder));
    ASSERT_TRUE(DBPS_NoteJobFolderRemoved(other, RWWString(L"\\\\FILER\\jobs\\Job 2")));
    struct Case {
        const char* what;
        const COMN_Guid* jacket;
        const wchar_t* folder;
        bool noted;
    } cases[] = {
        {"its folder", &jacket, L"\\\\FILER\\jobs\\Job 1", true},
        {"in another letter case", &jacket, L"\\\\filer\\JOBS\\job 1", true},
        {"another folder", &jacket, L"\\\\FILER\\jobs\\Job 10", false},
        {"another jacket's folder", &jacket, L"\\\\FILER\\jobs\\Job 2", false},
        {"another jacket", &other, L"\\\\FILER\\jobs\\Job 1", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DBPS_IsJobFolderNotedRemoved(*c.jacket, RWWString(c.folder)), c.noted) << c.what;
    }

    // A later purge's record of the jacket takes the place of the first.
    ASSERT_TRUE(DBPS_NoteJobFolderRemoved(jacket, RWWString(L"\\\\FILER\\jobs\\Job 1 renamed")));
    EXPECT_FALSE(DBPS_IsJobFolderNotedRemoved(jacket, kFolder));
    EXPECT_TRUE(DBPS_IsJobFolderNotedRemoved(jacket, RWWString(L"\\\\FILER\\jobs\\Job 1 renamed")));
    EXPECT_EQ(Count("dbcs_removedjobfolder"), "2");
    EXPECT_EQ(db->ClientQuery("SELECT folderpath FROM dbcs_removedjobfolder WHERE jckdid = " +
                              cataloguetest::Quote(Text(CORB_ObjectId(jacket)))),
              "\\\\FILER\\jobs\\Job 1 renamed");

    DBPS_ForgetJobFolderRemoved(jacket);
    DBPS_ForgetJobFolderRemoved(jacket);
    EXPECT_FALSE(DBPS_IsJobFolderNotedRemoved(jacket, RWWString(L"\\\\FILER\\jobs\\Job 1 renamed")));
    EXPECT_TRUE(DBPS_IsJobFolderNotedRemoved(other, RWWString(L"\\\\FILER\\jobs\\Job 2")));
    EXPECT_EQ(Log().find(" W "), std::string::npos) << Log();
}

// A catalogue not upgraded to the record's step: no call throws, none
// runs a statement (whose failure the layer would log, the table missing),
// one warning names the step and the command that applies it whatever
// calls meet it, and a transaction of the thread the calls ran in goes on:
// the jacket written after them is there. Upgraded while the process runs,
// the catalogue has the record at the next call.
TEST_P(RemovedJobFolders, ACatalogueWithoutTheRecordHasNoneSaysSoOnceAndItsThreadsTransactionGoesOn)
{
    db->Execute("DROP TABLE dbcs_removedjobfolder");
    db->Execute("DELETE FROM dbcs_schemaversion WHERE stepnumber = 6");
    for (int round = 0; round < 2; ++round) {
        DBIF_DBTXManagerForThread transaction(true);
        EXPECT_FALSE(DBPS_NoteJobFolderRemoved(jacket, kFolder));
        EXPECT_FALSE(DBPS_IsJobFolderNotedRemoved(jacket, kFolder));
        DBPS_ForgetJobFolderRemoved(jacket);
        if (round == 0) {
            PFIL_FileLocation root;
            PFIL_SetFileLocationFromUNC(kFolder, root);
            DBPS_RecordJacket(CORB_ObjectId(jacket), RWWString(L"Job 1"), root);
        }
        transaction.Commit();
    }
    EXPECT_EQ(Count("dbcs_jckd", "elmntid = " + cataloguetest::Quote(Text(CORB_ObjectId(jacket)))), "1");
    const std::string log = Log();
    EXPECT_EQ(testsupport::Occurrences(log, " W .*The catalogue lacks schema step 6 \\(velmo-catalogue upgrade applies"
                                            " it\\): a purge that removes a job folder keeps no record of it"),
              1u)
        << log;
    EXPECT_EQ(testsupport::Occurrences(log, "dbcs_removedjobfolder|could not be"), 0u) << log;

    DBIF_Schema::Upgrade(db->Open());
    EXPECT_TRUE(DBPS_NoteJobFolderRemoved(jacket, kFolder));
    EXPECT_TRUE(DBPS_IsJobFolderNotedRemoved(jacket, kFolder));
    DBPS_ForgetJobFolderRemoved(jacket);
    EXPECT_FALSE(DBPS_IsJobFolderNotedRemoved(jacket, kFolder));
}

INSTANTIATE_TEST_SUITE_P(Backends, RemovedJobFolders, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         BackendName);

}  // namespace
