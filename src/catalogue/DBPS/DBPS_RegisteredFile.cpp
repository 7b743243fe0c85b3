#include "DBPS/DBPS_RegisteredFile.h"

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"

namespace {

const wchar_t kFile[] = L"DBPS_RegisteredFileInfo";

// "FileId", "FileStateCd".
void RegFileFileStateUpdate(DBIF_ProcedureCall& call)
{
    call.Change("UPDATE dbcs_regfile SET filestatecd = ? WHERE regfileid = ?",
                {call.In("FileStateCd"), call.In("FileId")});
}

const DBIF_ProcedureRegistrar s_fileState("DBCS_RegFile_FileState_U", RegFileFileStateUpdate,
                                          DBIF_ProcedureShape::OneStatement);

}  // namespace

void DBPS_RunRegisteredFileUpdate(DBIF_StoredProc& procedure, const DBIF_DBConnection& connection,
                                  const CORB_ObjectId& fileId, const DIAG_DiagnosticControl& control,
                                  const wchar_t* sourceFile)
{
    try {
        procedure.Execute(connection);
    } catch (const DBIF_DBException& e) {
        if (e.GetCode() != DBIF_MSG_UNEXPECTED_ROW_COUNT) {
            throw;
        }
        LCMN_DEBUG_LOG(control, LCMN_DebugEnabled, sourceFile, __LINE__,
                       L"Attempted to update File with Id = " << fileId.AsString().data()
                                                              << L", but the file was not found in the "
                                                                 L"RegisteredFile table.");
    }
}

void DBPS_SetRegisteredFileState(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t fileState)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFile_FileState_U", connection);
    procedure.Set("FileId", fileId.AsString().std());
    procedure.Set("FileStateCd", fileState);
    DBPS_RunRegisteredFileUpdate(procedure, connection, fileId, DBPS_DiagnosticControl(), kFile);
}
