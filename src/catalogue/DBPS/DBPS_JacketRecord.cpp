/*
 * Writes a jacket's id, name and root folder to the catalogue as one row. DBPS_RecordJacket wraps
 * its arguments in a transactional operation and executes it; DoWork then fills the parameters of
 * "DBCS_Jckd_I", whose body, registered here under that name, issues the insert.
 */
#include "DBPS/DBPS_JacketRecord.h"

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_FileLocationColumns.h"

namespace {

// "JckdId", "Name" and the location group of the root folder.
void JacketInsert(DBIF_ProcedureCall& call)
{
    // There is no conflict clause: a row that breaks a constraint of the table fails the statement
    // and neither replaces a row nor is skipped.
    call.Execute(
        "INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES (?, ?, ?, ?, ?)",
        {call.In("JckdId"), call.In("Name"), call.In("fileServerName"), call.In("sharename"), call.In("pathname")});
}

const DBIF_ProcedureRegistrar s_insert("DBCS_Jckd_I", JacketInsert, DBIF_ProcedureShape::OneStatement);

class RecordJacket : public DBIF_BaseTransactionalOperation {
public:
    RecordJacket(const CORB_ObjectId& jacketId, const RWWString& name, const PFIL_FileLocation& rootFolder)
        : m_jacketId(jacketId), m_name(name), m_rootFolder(rootFolder)
    {
    }

    const char* GetPackageName() override { return "DBPS"; }

    void DoWork(const DBIF_DBConnection& connection) override
    {
        DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_Jckd_I", connection);
        procedure.Set("JckdId", m_jacketId.AsString().std());
        procedure.SetUtf8("Name", m_name);
        DBPS_FileLocationColumns::SetParameters(procedure, m_rootFolder);
        procedure.Execute(connection);
    }

private:
    // References and not copies, which works because DBPS_RecordJacket builds and executes the
    // operation within one call, while its arguments are still alive.
    const CORB_ObjectId& m_jacketId;
    const RWWString& m_name;
    const PFIL_FileLocation& m_rootFolder;
};

}  // namespace

void DBPS_RecordJacket(const CORB_ObjectId& jacketId, const RWWString& name, const PFIL_FileLocation& rootFolder)
{
    RecordJacket operation(jacketId, name, rootFolder);
    operation.Execute();
}
