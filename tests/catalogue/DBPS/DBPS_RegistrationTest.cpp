// Registering files with their usages: modes and conflicts, the catalogue's
// refusal, folded locations, look-up and removal.
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProc.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_Messages.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "RegisteredFileTest.h"
#include "testsupport/MessageTableCheck.h"

using namespace dbpstest;

namespace {

// Gives each test one connection with a transaction already open, a jacket and three owners with
// new ids. Tests register through the connection and commit before they count rows through db,
// which doesn't use that connection.
class Registration : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        connection = std::make_unique<DBIF_DBConnection>(database, true);
        connection->BeginTransaction();
    }
    // Drops the connection while the base fixture's database still exists.
    void TearDown() override { connection.reset(); }

    // Registers with the archive program's usage (file kind 0, usage kind 2).
    int32_t Register(PFIL_FileInfo& file, int32_t mode, const std::vector<CORB_ObjectId>& owners,
                     bool* already = nullptr, const CORB_ObjectId* desired = nullptr)
    {
        // Both start with values that a successful first registration doesn't give, so an output
        // the call failed to write would show up in the checks.
        bool alreadyRegistered = true;
        int32_t conflict = -1;
        DBPS_RegisterFileWithOwnersAndUsage(*connection, mode, jacket, file, DBPS_FileAndUsageKind{0, 2}, 0, owners,
                                            alreadyRegistered, conflict, desired);
        if (already != nullptr) {
            *already = alreadyRegistered;
        }
        return conflict;
    }

    std::unique_ptr<DBIF_DBConnection> connection;
    CORB_ObjectId jacket{CORB_ObjectId::kCreate};
    CORB_ObjectId ownerA{CORB_ObjectId::kCreate};
    CORB_ObjectId ownerB{CORB_ObjectId::kCreate};
    CORB_ObjectId ownerC{CORB_ObjectId::kCreate};
};

const char kHexId[] = "0123456789abcdef0123456789abcdef";

// A body that counts its runs, and the real one put back at the end.
int s_bodyRuns = 0;
// Swaps a procedure's body for the length of a scope. Register returns the body it replaces, and
// the destructor puts that back even when the test leaves early; otherwise later tests in this
// process would run the replacement. The name is kept as a pointer, so it must outlive the object,
// as a literal does.
struct ReplacedBody {
    ReplacedBody(const char* name, DBIF_ProcedureBody body) : name(name)
    {
        // The counter is shared by the whole program and a plain function pointer can't capture
        // one of its own, so each replacement starts it again from 0.
        s_bodyRuns = 0;
        original = DBIF_StoredProcFactory::Register(name, body);
    }
    ~ReplacedBody() { DBIF_StoredProcFactory::Register(name, original); }
    const char* name;
    DBIF_ProcedureBody original;
};

}  // namespace

// Takes one location through a new registration, a shared one, a forbidden one and a repeated
// usage, and checks after each what the caller gets and which rows remain.
TEST_P(Registration, ModesAndConflictsOfOneFoldedLocation)
{
    PFIL_FileInfo first = File(L"SRV", L"Jobs", L"\u00c4.pdf");
    bool already = true;
    EXPECT_EQ(Register(first, DBPS_RegisterShared, {ownerA}, &already), DBPS_NoConflict);
    EXPECT_FALSE(already);
    CORB_ObjectId id(first.location.id);
    // A null id would make the later comparisons of ids pass without meaning anything.
    ASSERT_FALSE(id.IsNull());

    // The same location in other cases, another owner, sharing allowed.
    PFIL_FileInfo second = File(L"srv", L"JOBS", L"\u00e4.PDF");
    EXPECT_EQ(Register(second, DBPS_RegisterShared, {ownerB}, &already), DBPS_NoConflict);
    EXPECT_TRUE(already);
    EXPECT_EQ(CORB_ObjectId(second.location.id), id);
    connection->CommitTransaction();
    EXPECT_EQ(Count("dbcs_regfile"), "1");
    EXPECT_EQ(db->ClientQuery("SELECT fileservername || '|' || sharename || '|' || pathname || '|' || filesize FROM "
                              "dbcs_regfile"),
              "SRV|Jobs|\xc3\x84.pdf|1234")
        << "the first registration's names stay";
    // One file row with two usages, for ownerA and ownerB.
    EXPECT_EQ(Count("dbcs_regfileusage", "regfileid = " + cataloguetest::Quote(Text(id))), "2");

    // Sharing forbidden: conflict 1, no usage, no savepoint.
    PFIL_FileInfo third = File(L"SRV", L"Jobs", L"\u00c4.pdf");
    EXPECT_EQ(Register(third, DBPS_RegisterUnshared, {ownerC}, &already), DBPS_FileAlreadyRegistered);
    EXPECT_TRUE(already);
    // The caller learns the existing file's id even though the registration was refused.
    EXPECT_EQ(CORB_ObjectId(third.location.id), id);
    // Rolling back to a savepoint that doesn't exist is an error, which shows that the refusal
    // came before the savepoint was set.
    EXPECT_THROW(connection->RollbackToSavepoint("DBPS_RegFileAndUsage"), DBIF_DBException) << "no savepoint was set";
    // The failed rollback is itself an error that PostgreSQL holds against the transaction, so it
    // is ended here before the next case.
    connection->RollbackTransaction();

    // A usage that exists: this call's usages go, the registration stays and
    // the caller's transaction goes on.
    PFIL_FileInfo fourth = File(L"SRV", L"Jobs", L"\u00c4.pdf");
    // The order of owners matters: ownerC is new and goes in first, then ownerA collides with its
    // usage from the first step. The usage of ownerC must be taken back too.
    EXPECT_EQ(Register(fourth, DBPS_RegisterShared, {ownerC, ownerA}), DBPS_UsageAlreadyRegistered);
    PFIL_FileInfo other = File(L"SRV", L"Jobs", L"other.pdf");
    // Works only if the conflict left the transaction usable.
    EXPECT_EQ(Register(other, DBPS_RegisterShared, {ownerC}), DBPS_NoConflict);
    connection->CommitTransaction();
    EXPECT_EQ(Count("dbcs_regfileusage", "regfileid = " + cataloguetest::Quote(Text(id))), "2");
    // The one usage of ownerC belongs to other.pdf; a second would mean that the conflicting call
    // had left its part behind.
    EXPECT_EQ(Count("dbcs_regfileusage", "ownerid = " + cataloguetest::Quote(Text(ownerC))), "1");
    EXPECT_EQ(Count("dbcs_regfile"), "2");
}

TEST_P(Registration, RefusedRegistrationsAddNoUsage)
{
    // A mode other than 0 and 1 is refused before any statement.
    ReplacedBody counting("DBCS_RegFile_I", [](DBIF_ProcedureCall&) { ++s_bodyRuns; });
    PFIL_FileInfo file = File(L"SRV", L"Jobs", L"a.pdf");
    try {
        Register(file, 2, {ownerA});
        // Unlike FAIL, this records the failure and lets the checks after the block run.
        ADD_FAILURE();
    } catch (const COMN_UnrecoverableException& e) {
        EXPECT_EQ(e.GetCode(), COMN_MSG_SIZE_OUT_OF_RANGE);
        EXPECT_STREQ(e.GetText(), L"switch statement failed with registrationMode=2");
    }
    // The replaced body never ran, so the mode was checked before the registration procedure was
    // called.
    EXPECT_EQ(s_bodyRuns, 0);
    EXPECT_NE(Log().find("switch statement failed with registrationMode=2"), std::string::npos);
}

TEST_P(Registration, ADesiredIdHeldByAnotherLocationIsADuplicate)
{
    PFIL_FileInfo first = File(L"SRV", L"Jobs", L"a.pdf");
    Register(first, DBPS_RegisterShared, {ownerA});
    CORB_ObjectId held(first.location.id);

    PFIL_FileInfo second = File(L"SRV", L"Jobs", L"b.pdf");
    // The wanted id already belongs to a.pdf, and b.pdf has another location key, so there is no
    // existing registration to return. Trying again can't help, and the call ends with the
    // duplicate error.
    EXPECT_EQ(FailureCode([&] { Register(second, DBPS_RegisterShared, {ownerB}, nullptr, &held); }),
              static_cast<uint32_t>(DBIF_MSG_DUPLICATE_DATA));
    // The id must stay null, or the caller could go on to use the row of a.pdf as its own.
    EXPECT_TRUE(CORB_ObjectId(second.location.id).IsNull());
    EXPECT_NE(Log().find("The maximum number of retries of registering a file has been exceeded. The file being "
                         "registered had FileServerName = 'SRV ShareName = Jobs PathName = b.pdf"),
              std::string::npos)
        << Log();

    // An unused desired id is the new registration's id.
    CORB_ObjectId desired(CORB_ObjectId::kCreate);
    PFIL_FileInfo third = File(L"SRV", L"Jobs", L"c.pdf");
    // The test does no rollback after the refusal, so this also shows that the same transaction
    // can still be used.
    EXPECT_EQ(Register(third, DBPS_RegisterShared, {ownerB}, nullptr, &desired), DBPS_NoConflict);
    EXPECT_EQ(CORB_ObjectId(third.location.id), desired);
    connection->CommitTransaction();
    // b.pdf is missing because its registration was refused, while the files before and after it
    // were committed together.
    EXPECT_EQ(db->ClientQuery("SELECT pathname FROM dbcs_regfile ORDER BY pathname"), "a.pdf\nc.pdf");
    EXPECT_EQ(
        db->ClientQuery("SELECT ownerid FROM dbcs_regfileusage WHERE regfileid = " + cataloguetest::Quote(Text(held))),
        Text(ownerA))
        << "no usage for the refused registration";
}

TEST_P(Registration, TheIdTextIsReadWithoutSurroundingSpaces)
{
    // This body stores no row; it only returns an id with two spaces before it and one after,
    // which must be stripped before the text is read as an id.
    ReplacedBody spaced("DBCS_RegFile_I", [](DBIF_ProcedureCall& call) {
        call.Out("FileId", "  " + CORB_ObjectId(kHexId).AsString().std() + " ");
    });
    PFIL_FileInfo file = File(L"SRV", L"Jobs", L"a.pdf");
    bool already = true;
    bool notShareable = true;
    // Calls the file step directly and not through the fixture's Register, which would go on to
    // add a usage for a row that was never stored.
    DBPS_RegisterFile(*connection, DBPS_ArchivalInfo{}, 0, true, file, already, notShareable);
    EXPECT_EQ(CORB_ObjectId(file.location.id), CORB_ObjectId(kHexId));
    // Both flags went in as true, so the call itself must have cleared them.
    EXPECT_FALSE(already || notShareable);
}

TEST_P(Registration, LookUpAndRemoval)
{
    PFIL_FileInfo file = File(L"SRV", L"Jobs", L"J\\a.pdf");
    Register(file, DBPS_RegisterShared, {ownerA, ownerB});
    CORB_ObjectId id(file.location.id);
    PFIL_FileInfo archived = File(L"SRV", L"Jobs", L"J\\b.pdf");
    Register(archived, DBPS_RegisterShared, {ownerA});
    CORB_ObjectId archivedId(archived.location.id);
    // The look-up below goes through the database object and not this connection, so the rows have
    // to be committed first.
    connection->CommitTransaction();

    EXPECT_EQ(DBPS_GetRegisteredFileId(database, PFIL_FileLocation(File(L"srv", L"jobs", L"j\\A.pdf").location)), id);
    // An unknown location gives a null id and no exception.
    EXPECT_TRUE(
        DBPS_GetRegisteredFileId(database, PFIL_FileLocation(File(L"SRV", L"Jobs", L"nope").location)).IsNull());

    // These rows form a chain: the archive file entry names physical archive P, which names
    // logical archive L and medium M. Only the entry for J\b.pdf is needed later, to hold on to
    // its registration.
    db->Execute("INSERT INTO dbcs_archmedm VALUES ('M', 'm', 0, 0, 0)");
    db->Execute("INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm)"
                " VALUES ('L', 'J', 'n', '2024-01-01 00:00:00')");
    db->Execute("INSERT INTO dbcs_physicalarchive VALUES ('P', 'L', 'M', 'x', 0, 0)");
    db->Execute("INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilecrc, archivefilemedmloc,"
                " archivefilesizegb, archivefilesizegbremainder, archivefilepathid, archivefileservername,"
                " archivefilesharename, archivefilepathname, archivefilepathkind) VALUES ('P', " +
                cataloguetest::Quote(Text(archivedId)) + ", 0, 'x', 0, 0, 1, 'SRV', 'Jobs', 'J\\b.pdf', 1)");

    DBPS_DeleteRegisteredFile(*connection, id, ownerA, jacket);
    // Removing the same usage twice is reported with the same code as an unknown file, although
    // the file row is still there for ownerB.
    EXPECT_EQ(FailureCode([&] { DBPS_DeleteRegisteredFile(*connection, id, ownerA, jacket); }),
              static_cast<uint32_t>(DBPS_MSG_REGISTERED_FILE_NOT_FOUND));
    EXPECT_NE(Log().find("Attempted to delete registered file with Id = " + Text(id) +
                         ", but the file was not found in the database."),
              std::string::npos);
    connection->CommitTransaction();
    EXPECT_EQ(Count("dbcs_regfile", "regfileid = " + cataloguetest::Quote(Text(id))), "1") << "one usage is left";

    DBPS_DeleteRegisteredFile(*connection, id, ownerB, jacket);
    // Both calls remove a last usage. The first file's row goes with it, but this one stays
    // because the archive file entry still names its id.
    DBPS_DeleteRegisteredFile(*connection, archivedId, ownerA, jacket);
    connection->CommitTransaction();
    EXPECT_EQ(db->ClientQuery("SELECT regfileid FROM dbcs_regfile"), Text(archivedId))
        << "the file goes with its last usage unless archived entries name it";
    EXPECT_EQ(Count("dbcs_regfileusage"), "0");
    EXPECT_EQ(FailureCode([&] {
                  DBPS_DeleteRegisteredFile(*connection, CORB_ObjectId(CORB_ObjectId::kCreate), ownerA, jacket);
              }),
              static_cast<uint32_t>(DBPS_MSG_REGISTERED_FILE_NOT_FOUND));
}

// The archive state holds 0, 1 or 2 and nothing else; on SQLite an update
// of it builds no temporary table (an IN list of three values did, once
// per archived file).
TEST_P(Registration, TheArchiveStateTakesOnlyItsThreeValues)
{
    db->Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey)"
                " VALUES ('a', 's', 'h', 'p', 'k')");
    // PostgreSQL rounds 1.5 to an integer before the check; SQLite keeps it.
    const bool sqlite = GetParam() == DBIF_Backend::SQLite;
    // The last case depends on the backend: 2.6 rounds to 3 on PostgreSQL and is refused, where
    // 1.5 would become 2 and be accepted.
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {{"0", true}, {"1", true}, {"2", true}, {"3", false}, {"-1", false}, {sqlite ? "1.5" : "2.6", false}};
    for (const auto& c : cases) {
        const std::string update = std::string("UPDATE dbcs_regfile SET archivestatecd = ") + c.value;
        bool accepted = true;
        try {
            db->Execute(update);
        } catch (...) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.value;
    }
    // The accepted updates end with 2 and the refused ones change nothing, so 2 is what remains.
    EXPECT_EQ(db->Query("SELECT archivestatecd FROM dbcs_regfile"), "2");
    // The rest reads SQLite's own bytecode listing, which PostgreSQL doesn't have.
    if (!sqlite) return;
    const std::string plan = db->ClientQuery("EXPLAIN UPDATE dbcs_regfile SET archivestatecd = 1 WHERE regfileid = 'a'");
    // Halt shows that a real listing was returned. Without this check, an empty text would satisfy
    // the next line as well. OpenEphemeral is the instruction that opens a temporary table.
    EXPECT_NE(plan.find("Halt"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("OpenEphemeral"), std::string::npos) << plan;
}

INSTANTIATE_TEST_SUITE_P(Backends, Registration, ::testing::Values(DBIF_Backend::SQLite, DBIF_Backend::PostgreSQL),
                         BackendName);

TEST(DBPS_Messages, TheTableHoldsTheRegisteredFileCodes)
{
    // The first check covers the table's prefix and number range, the second ties this code to its
    // exact number and name, so renumbering it fails here.
    testsupport::ExpectMessageTable(DBPS_Messages(), "DBPS_MSG_", 1029000, 1029999);
    testsupport::ExpectPinnedRows(
        DBPS_Messages(), {{DBPS_MSG_REGISTERED_FILE_NOT_FOUND, 1029119, "DBPS_MSG_REGISTERED_FILE_NOT_FOUND"}});
}
