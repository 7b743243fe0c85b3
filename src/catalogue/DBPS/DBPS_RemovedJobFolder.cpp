#include "DBPS/DBPS_RemovedJobFolder.h"

#include <functional>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_Schema.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "GLIB/GLIB_CaseFold.h"
#include "private/iDBPS_RemovedJobFolderStep.h"

namespace {

constexpr const wchar_t* kFile = L"DBPS_RemovedJobFolder";

// The procedures run in savepoints of their own: a statement that fails
// (the table missing in a catalogue not upgraded) leaves the thread's
// transaction usable for the task's other work. Each has the shape of many
// statements, which opens its savepoint before any: a one-statement body's
// statement is prepared on PostgreSQL before its savepoint, and a
// preparation that fails ends the transaction.
void NoteRemoved(DBIF_ProcedureCall& call)
{
    call.Execute("DELETE FROM dbcs_removedjobfolder WHERE jckdid = ?", {call.In("JckdId")});
    call.Execute("INSERT INTO dbcs_removedjobfolder (jckdid, folderpath, folderkey) VALUES (?, ?, ?)",
                 {call.In("JckdId"), call.In("FolderPath"), call.In("FolderKey")});
}

void QueryRemoved(DBIF_ProcedureCall& call)
{
    DBIF_DBCursor row = call.Select("SELECT count(*) FROM dbcs_removedjobfolder WHERE jckdid = ? AND folderkey = ?",
                                    {call.In("JckdId"), call.In("FolderKey")});
    call.Out("Noted", row.Fetch() && row.IntegerAt(0) != 0 ? 1 : 0);
}

void ForgetRemoved(DBIF_ProcedureCall& call)
{
    call.Execute("DELETE FROM dbcs_removedjobfolder WHERE jckdid = ?", {call.In("JckdId")});
}

const DBIF_ProcedureRegistrar s_note("DBCS_RemovedJobFolder_I", NoteRemoved);
const DBIF_ProcedureRegistrar s_query("DBCS_RemovedJobFolder_R", QueryRemoved);
const DBIF_ProcedureRegistrar s_forget("DBCS_RemovedJobFolder_D", ForgetRemoved);

// The folder as the record compares it: case-folded, as UTF-8.
std::string FolderKey(const RWWString& folder) { return DBIF_WideToUTF8(RWWString(GLIB_CaseFold(folder.std()))).std(); }

// One procedure about a jacket's record as a unit of work; its outputs stay
// in the procedure. On a catalogue without the record's schema step it
// runs nothing (each statement would fail, the layer logging each failure)
// and the step is named in a warning of its own, once a process. Whether
// the catalogue has the step is read at each call: a catalogue upgraded
// while the program runs has the record at once, and a retrieve erases a
// record that a purge of an upgraded program wrote.
class RecordOperation : public DBIF_BaseTransactionalOperation {
public:
    RecordOperation(const char* name, int commitMode, const std::function<void(DBIF_StoredProc&)>& parameters)
        : m_name(name), m_commitMode(commitMode), m_parameters(parameters), m_procedure(name, nullptr)
    {
    }

    const char* GetPackageName() override { return "DBPS"; }
    int GetCommitMode() override { return m_commitMode; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        m_lacksStep = !DBIF_Schema::HasStepNow(connection, iDBPS_RemovedJobFolderStep);
        if (m_lacksStep) {
            DBIF_Schema::WarnOfMissingStep(connection, iDBPS_RemovedJobFolderStep, kFile, __LINE__,
                                           L"a purge that removes a job folder keeps no record of it, so a job folder"
                                           L" found missing leaves its job as it is.");
            return;
        }
        m_procedure = DBIF_StoredProcFactory::GetStoredProc(m_name, connection);
        m_parameters(m_procedure);
        m_procedure.Execute(connection);
    }
    const DBIF_StoredProc& Procedure() const { return m_procedure; }
    // Whether the catalogue lacked the record's step, so that nothing ran.
    bool LacksStep() const { return m_lacksStep; }

private:
    const char* m_name;
    int m_commitMode;
    const std::function<void(DBIF_StoredProc&)>& m_parameters;
    DBIF_StoredProc m_procedure;
    bool m_lacksStep = false;
};

// Runs the procedure for the jacket; false, logged as a warning saying
// what could not be done, when it failed, and false without that warning
// when the catalogue lacks the record.
bool Run(RecordOperation& operation, const COMN_Guid& jacketId, const wchar_t* what)
{
    std::wstring failure;
    try {
        operation.Execute();
        return !operation.LacksStep();
    } catch (const COMN_Exception& exception) {
        failure = exception.GetText();
    } catch (const CORB::idlFailure& exception) {
        failure = CORB_Failure(exception).GetMessage().std();
    }
    DBPS_Log('W', kFile, __LINE__,
             L"The catalogue's record that a purge removed the job folder of jacket " + jacketId.ToUuidWString() +
                 L" could not be " + what + L" (it counts as no record): " + failure);
    return false;
}

}  // namespace

bool DBPS_NoteJobFolderRemoved(const COMN_Guid& jacketId, const RWWString& folder)
{
    const std::function<void(DBIF_StoredProc&)> parameters = [&](DBIF_StoredProc& procedure) {
        procedure.Set("JckdId", CORB_ObjectId(jacketId).AsString().std());
        procedure.SetUtf8("FolderPath", folder);
        procedure.Set("FolderKey", FolderKey(folder));
    };
    RecordOperation operation("DBCS_RemovedJobFolder_I", DBIF_DBTXManager::kCommit, parameters);
    return Run(operation, jacketId, L"written");
}

bool DBPS_IsJobFolderNotedRemoved(const COMN_Guid& jacketId, const RWWString& folder)
{
    const std::function<void(DBIF_StoredProc&)> parameters = [&](DBIF_StoredProc& procedure) {
        procedure.Set("JckdId", CORB_ObjectId(jacketId).AsString().std());
        procedure.Set("FolderKey", FolderKey(folder));
    };
    RecordOperation operation("DBCS_RemovedJobFolder_R", DBIF_DBTXManager::kReadOnly, parameters);
    return Run(operation, jacketId, L"read") && operation.Procedure().Get("Noted").AsInteger() != 0;
}

void DBPS_ForgetJobFolderRemoved(const COMN_Guid& jacketId)
{
    const std::function<void(DBIF_StoredProc&)> parameters = [&](DBIF_StoredProc& procedure) {
        procedure.Set("JckdId", CORB_ObjectId(jacketId).AsString().std());
    };
    RecordOperation operation("DBCS_RemovedJobFolder_D", DBIF_DBTXManager::kCommit, parameters);
    Run(operation, jacketId, L"erased");
}
