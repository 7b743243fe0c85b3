/*
 * Fetches the named procedure on the transaction's connection, has the subclass fill in its
 * parameters, then executes it.
 */
#include "private/iDBAR_ProcedureOperation.h"

#include "DBIF/DBIF_StoredProcFactory.h"

iDBAR_ProcedureOperation::~iDBAR_ProcedureOperation() = default;

void iDBAR_ProcedureOperation::DoWork(const DBIF_DBConnection& connection)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc(m_procedure, connection);
    SetParameters(procedure);
    procedure.Execute(connection);
}
