/*
 * Updates registered files after archiving, either at once or gathered in a batch.
 * RegFileUpdateHelper puts the values into an Update and hands it to the batch current on the
 * thread; without one it writes the update in a transaction of its own. Commit writes all held
 * updates in one transaction and, if that fails, tries them one by one and returns the failures.
 * Both ways end in WriteUpdate, which sets only the state or the full set of columns.
 */
#include "DBAR/DBAR_RegisteredFileUpdates.h"

#include "COMN/COMN_CallBack.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_Diagnostics.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBIF/DBIF_UInt64Decimal.h"
#include "DBIF/DBIF_Value.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "private/iDBAR_ArchiveRegistration.h"

namespace {

const wchar_t kFile[] = L"DBAR_RegisteredFileUpdates";

// The file state, creation and modification times, size and archive state
// of the file of the id, in that order.
const std::string kRetrieveUpdate = "UPDATE dbcs_regfile SET filestatecd = ?, filecreatedtm = ?, filelastmoddtm = ?,"
                                    " filesize = ?, archivestatecd = ? WHERE regfileid = ?";

// "FileId", "FileStateCd", "FileCreateDtm", "FileLastModDtm", "FileSize",
// "ArchiveStateCd"; no row raises "not found".
void RegRetrieveUpdate(DBIF_ProcedureCall& call)
{
    // The values follow the placeholders of kRetrieveUpdate, with the id last for the WHERE
    // clause. iDBAR_RegRetrieveUpdate binds the same statement by itself, so a changed column must
    // be changed there too.
    call.Change(kRetrieveUpdate, {call.In("FileStateCd"), call.In("FileCreateDtm"), call.In("FileLastModDtm"),
                                  call.In("FileSize"), call.In("ArchiveStateCd"), call.In("FileId")});
}

const DBIF_ProcedureRegistrar s_retrieveUpdate("DBCS_RegRetrieveUpdate_U", RegRetrieveUpdate,
                                               DBIF_ProcedureShape::OneStatement);

// Writes one held update on the connection.
void WriteUpdate(const DBIF_DBConnection& connection, const DBAR_RegisteredFileBatch::Update& update)
{
    // A state-only update must not reach the full statement: its times, size and archive state
    // were never filled in and would overwrite the stored ones.
    if (update.stateOnly) {
        DBPS_SetRegisteredFileState(connection, update.fileId, static_cast<uint32_t>(update.fileState));
        return;
    }
    iDBAR_RegRetrieveUpdate(connection, update.fileId, update.size, update.creationTime, update.modificationTime,
                            update.fileState, update.archiveState);
}

// One pointer for each thread, so a batch gathers only the updates made on the thread that created
// it.
thread_local DBAR_RegisteredFileBatch* t_batch = nullptr;

}  // namespace

void DBAR_SetRegisteredFileState(const DBIF_Database& database, const CORB_ObjectId& fileId)
{
    RegFileUpdateHelper helper;
    helper.UpdateState(database, fileId, 1);
}

void DBAR_UpdateRegisteredFileAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint64_t size,
                                           const RWTime& creationTime, const RWTime& modificationTime,
                                           int32_t archiveState)
{
    // The registered size has 32 bits, so the 64-bit size is converted first. This happens before
    // the update is held, not at commit.
    uint32_t written = iDBAR_RegisteredFileSize(size, fileId.AsString().std(), 'W', kFile);
    RegFileUpdateHelper helper;
    helper.UpdateAfterArchive(database, fileId, written, creationTime, modificationTime, 0, archiveState);
}

// Only the first batch of a thread becomes current. One created inside it leaves the pointer
// alone, and updates go on to the outer batch.
DBAR_RegisteredFileBatch::DBAR_RegisteredFileBatch(const DBIF_Database& database) : m_database(database)
{
    if (t_batch == nullptr) {
        t_batch = this;
        m_holds = true;
    }
}

// Must run on the thread that created the batch, as the pointer cleared is that of the running
// thread. Updates still held are dropped, for only Commit writes them.
DBAR_RegisteredFileBatch::~DBAR_RegisteredFileBatch()
{
    if (m_holds) {
        t_batch = nullptr;
    }
}

DBAR_RegisteredFileBatch* DBAR_RegisteredFileBatch::Current() { return t_batch; }

// Folds a state into the full update just before it if both are for the same file, which saves a
// statement. A full update with state 0 followed by state 1 for the same file leaves one entry
// with state 1 and stateFolded set. With another file's update between them, the state becomes an
// entry of its own, so the order of writing is kept.
void DBAR_RegisteredFileBatch::Hold(Update update)
{
    if (update.stateOnly && !m_updates.empty()) {
        Update& last = m_updates.back();
        if (!last.stateOnly && last.fileId == update.fileId) {
            last.fileState = update.fileState;
            last.stateFolded = true;
            return;
        }
    }
    m_updates.push_back(std::move(update));
}

// Writes one update in its own transaction and notes a COMN_Exception as a failure; other
// exceptions go on to the caller. It calls Write and not HoldOrWrite, which would put the update
// back into the current batch.
bool DBAR_RegisteredFileBatch::WriteAlone(const Update& update, std::vector<Failure>& failures)
{
    try {
        RegFileUpdateHelper helper;
        helper.Write(m_database, update);
        return true;
    } catch (const COMN_Exception& exception) {
        // An exception may come without a text; the failure then gets an empty one.
        const wchar_t* text = exception.GetText();
        failures.push_back({update.fileId, text != nullptr ? text : L"", exception.GetCode()});
        return false;
    }
}

// The first update that throws ends the loop, and Commit then turns to writing them singly.
void DBAR_RegisteredFileBatch::WriteAll(const DBIF_DBConnection& connection)
{
    for (const Update& update : m_updates) {
        WriteUpdate(connection, update);
    }
}

// An empty result means that everything was written. The held updates are gone afterwards in
// either case, so a failed one must be made again by the caller if it is still wanted.
std::vector<DBAR_RegisteredFileBatch::Failure> DBAR_RegisteredFileBatch::Commit()
{
    std::vector<Update> updates;
    std::vector<Failure> failures;
    try {
        DBIF_DBTXManager manager(m_database, DBIF_DBTXManager::kCommit);
        COMN_CallBackClientVoid1<DBAR_RegisteredFileBatch, const DBIF_DBConnection&> callback(
            this, &DBAR_RegisteredFileBatch::WriteAll);
        manager.Run(callback);
        // Cleared only once Run has returned; before that the updates are still needed for the
        // single attempts.
        m_updates.clear();
        return failures;
    } catch (...) {
        // Each is tried alone below: its own failure, if any, shows there.
        updates.swap(m_updates);
    }
    for (const Update& update : updates) {
        // Nothing more is due if the update was written or had no state folded into it.
        if (WriteAlone(update, failures) || !update.stateFolded) {
            continue;
        }
        // The folded state was once an update of its own and must not be lost with the full one.
        // If the full update fails, say for its times, the state alone may still succeed; if it
        // fails too, the file appears twice among the failures.
        Update state;
        state.stateOnly = true;
        state.fileId = update.fileId;
        state.fileState = update.fileState;
        WriteAlone(state, failures);
    }
    return failures;
}

RegFileUpdateHelper::RegFileUpdateHelper() = default;

void RegFileUpdateHelper::UpdateState(const DBIF_Database& database, const CORB_ObjectId& fileId, int32_t fileState)
{
    DBAR_RegisteredFileBatch::Update update;
    update.stateOnly = true;
    update.fileId = fileId;
    update.fileState = fileState;
    HoldOrWrite(database, std::move(update));
}

void RegFileUpdateHelper::UpdateAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint32_t size,
                                             const RWTime& creationTime, const RWTime& modificationTime,
                                             int32_t fileState, int32_t archiveState)
{
    DBAR_RegisteredFileBatch::Update update;
    update.fileId = fileId;
    update.size = size;
    update.creationTime = creationTime;
    update.modificationTime = modificationTime;
    update.fileState = fileState;
    update.archiveState = archiveState;
    HoldOrWrite(database, std::move(update));
}

// A held update is later written to the batch's database, not to the one given here, so the two
// must be the same.
void RegFileUpdateHelper::HoldOrWrite(const DBIF_Database& database, DBAR_RegisteredFileBatch::Update update)
{
    if (DBAR_RegisteredFileBatch* batch = DBAR_RegisteredFileBatch::Current()) {
        batch->Hold(std::move(update));
        return;
    }
    Write(database, update);
}

void RegFileUpdateHelper::Write(const DBIF_Database& database, const DBAR_RegisteredFileBatch::Update& update)
{
    // The callback passes only the connection, so the update waits in the member for WriteHeld.
    // One helper can thus run only one write at a time.
    m_update = update;
    DBIF_DBTXManager manager(database, DBIF_DBTXManager::kCommit);
    COMN_CallBackClientVoid1<RegFileUpdateHelper, const DBIF_DBConnection&> callback(this,
                                                                                     &RegFileUpdateHelper::WriteHeld);
    manager.Run(callback);
}

void RegFileUpdateHelper::WriteHeld(const DBIF_DBConnection& connection) { WriteUpdate(connection, m_update); }

// Needs a connection from the caller, whose transaction it joins. The values must stay in the
// order of the placeholders in kRetrieveUpdate, as no names guard against a mix-up of the two
// times.
void iDBAR_RegRetrieveUpdate(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t size,
                             const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                             int32_t archiveState)
{
    // The procedure's statement with the values it would be given, bound
    // straight: a batch writes hundreds of these, and the procedure's
    // named parameters cost a third of each.
    const std::vector<DBIF_Value> values{DBIF_Value(static_cast<uint32_t>(fileState)),
                                         iDBAR_ToLocalDateTime(creationTime),
                                         iDBAR_ToLocalDateTime(modificationTime),
                                         DBIF_Value(DBIF_UInt64Decimal(0, size).ToUInt64()),
                                         DBIF_Value(static_cast<int64_t>(archiveState)),
                                         DBIF_Value(fileId.AsString().std())};
    DBPS_RunRegisteredFileUpdate(kRetrieveUpdate, values, connection, fileId, DBAR_DiagnosticControl(), kFile);
}
