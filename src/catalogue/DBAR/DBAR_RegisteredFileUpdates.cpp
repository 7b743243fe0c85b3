#include "DBAR/DBAR_RegisteredFileUpdates.h"

#include "COMN/COMN_CallBack.h"
#include "DBAR/DBAR_Diagnostics.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "private/iDBAR_ArchiveRegistration.h"

namespace {

const wchar_t kFile[] = L"DBAR_RegisteredFileUpdates";

// "FileId", "FileStateCd", "FileCreateDtm", "FileLastModDtm", "FileSize",
// "ArchiveStateCd"; no row raises "not found".
void RegRetrieveUpdate(DBIF_ProcedureCall& call)
{
    call.Change("UPDATE dbcs_regfile SET filestatecd = ?, filecreatedtm = ?, filelastmoddtm = ?, filesize = ?,"
                " archivestatecd = ? WHERE regfileid = ?",
                {call.In("FileStateCd"), call.In("FileCreateDtm"), call.In("FileLastModDtm"), call.In("FileSize"),
                 call.In("ArchiveStateCd"), call.In("FileId")});
}

const DBIF_ProcedureRegistrar s_retrieveUpdate("DBCS_RegRetrieveUpdate_U", RegRetrieveUpdate,
                                               DBIF_ProcedureShape::OneStatement);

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
    uint32_t written = iDBAR_RegisteredFileSize(size, fileId.AsString().std(), 'W', kFile);
    RegFileUpdateHelper helper;
    helper.UpdateAfterArchive(database, fileId, written, creationTime, modificationTime, 0, archiveState);
}

RegFileUpdateHelper::RegFileUpdateHelper() = default;

void RegFileUpdateHelper::UpdateState(const DBIF_Database& database, const CORB_ObjectId& fileId, int32_t fileState)
{
    m_fileId = fileId;
    m_fileState = fileState;
    Run(database, &RegFileUpdateHelper::WriteState);
}

void RegFileUpdateHelper::UpdateAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint32_t size,
                                             const RWTime& creationTime, const RWTime& modificationTime,
                                             int32_t fileState, int32_t archiveState)
{
    m_fileId = fileId;
    m_size = size;
    m_creationTime = creationTime;
    m_modificationTime = modificationTime;
    m_fileState = fileState;
    m_archiveState = archiveState;
    Run(database, &RegFileUpdateHelper::WriteAfterArchive);
}

void RegFileUpdateHelper::Run(const DBIF_Database& database,
                              void (RegFileUpdateHelper::*work)(const DBIF_DBConnection&))
{
    DBIF_DBTXManager manager(database, DBIF_DBTXManager::kCommit);
    COMN_CallBackClientVoid1<RegFileUpdateHelper, const DBIF_DBConnection&> callback(this, work);
    manager.Run(callback);
}

void RegFileUpdateHelper::WriteState(const DBIF_DBConnection& connection)
{
    DBPS_SetRegisteredFileState(connection, m_fileId, static_cast<uint32_t>(m_fileState));
}

void RegFileUpdateHelper::WriteAfterArchive(const DBIF_DBConnection& connection)
{
    iDBAR_RegRetrieveUpdate(connection, m_fileId, m_size, m_creationTime, m_modificationTime, m_fileState,
                            m_archiveState);
}

void iDBAR_RegRetrieveUpdate(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t size,
                             const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                             int32_t archiveState)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegRetrieveUpdate_U", connection);
    procedure.Set("FileId", fileId.AsString().std());
    procedure.Set("FileStateCd", static_cast<uint32_t>(fileState));
    DBPS_SetFileAttributeParameters(procedure, size, creationTime, modificationTime);
    procedure.Set("ArchiveStateCd", static_cast<int64_t>(archiveState));
    DBPS_RunRegisteredFileUpdate(procedure, connection, fileId, DBAR_DiagnosticControl(), kFile);
}
