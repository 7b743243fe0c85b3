#include "DBAR/DBAR_ArchiveRegistration.h"

#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_Diagnostics.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_Messages.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "PFIL/PFIL_FileLocation.h"
#include "diag/DIAG_Assert.h"
#include "private/iDBAR_ArchiveRegistration.h"
#include "private/iDBAR_Log.h"

namespace {

const wchar_t kFile[] = L"DBAR_ArchiveRegistration";

constexpr uint64_t kLargestRegisteredSize = 0xFFFFFFFFull;

// "JckdId", "LogicalArchiveId", "LogicalArchiveCreateDtm", "JckdName",
// "PhysicalArchiveId", "PhysicalArchiveMedmId", "PhysicalArchiveStartLoc",
// "PhysicalArchiveSizeGB", "PhysicalArchiveSizeGBRemainder": the logical
// archive's row when it is not there yet, then the physical archive's (an
// existing one is a unique violation).
void ArchiveInsert(DBIF_ProcedureCall& call)
{
    call.Execute(
        "INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm)"
        " VALUES (?, ?, ?, ?) ON CONFLICT (logicalarchiveid) DO NOTHING",
        {call.In("LogicalArchiveId"), call.In("JckdId"), call.In("JckdName"), call.In("LogicalArchiveCreateDtm")});
    call.Execute("INSERT INTO dbcs_physicalarchive (physicalarchiveid, logicalarchiveid, physicalarchivemedmid,"
                 " physicalarchivestartloc, physicalarchivesizegb, physicalarchivesizegbremainder)"
                 " VALUES (?, ?, ?, ?, ?, ?)",
                 {call.In("PhysicalArchiveId"), call.In("LogicalArchiveId"), call.In("PhysicalArchiveMedmId"),
                  call.In("PhysicalArchiveStartLoc"), call.In("PhysicalArchiveSizeGB"),
                  call.In("PhysicalArchiveSizeGBRemainder")});
}

// The archive file's row.
void ArchiveFileInsert(DBIF_ProcedureCall& call)
{
    call.Execute("INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm,"
                 " archivefilecrc, archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder,"
                 " archivefilepathid, archivefileservername, archivefilesharename, archivefilepathname,"
                 " archivefilepathkind, archivefileownerpathid)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {call.In("PhysicalArchiveId"), call.In("RegFileId"), call.In("ArchiveFileModifiedDtm"),
                  call.In("ArchiveFileCRC"), call.In("ArchiveFileMedmLoc"), call.In("ArchiveFileSizeGB"),
                  call.In("ArchiveFileSizeGBRemainder"), call.In("ArchiveFilePathId"), call.In("ArchiveFileServerName"),
                  call.In("ArchiveFileShareName"), call.In("ArchiveFilePathName"), call.In("ArchiveFilePathKind"),
                  call.In("ArchiveFileOwnerPathId")});
}

// The registered file's state, times, size and archive state after an
// archive run; no row raises "not found".
void RegArchiveUpdate(DBIF_ProcedureCall& call)
{
    call.Change("UPDATE dbcs_regfile SET filestatecd = ?, filecreatedtm = ?, filelastmoddtm = ?, filesize = ?,"
                " archiveddtm = ?, archivestatecd = ? WHERE regfileid = ?",
                {call.In("FileStateCd"), call.In("FileCreateDtm"), call.In("FileLastModDtm"), call.In("FileSize"),
                 call.In("ArchivedDtm"), call.In("ArchiveStateCd"), call.In("FileId")});
}

const DBIF_ProcedureRegistrar s_archive("DBCS_Archive_I", ArchiveInsert);
const DBIF_ProcedureRegistrar s_archiveFile("DBCS_ArchiveFile_I", ArchiveFileInsert, DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_regArchiveUpdate("DBCS_RegArchiveUpdate_U", RegArchiveUpdate,
                                                 DBIF_ProcedureShape::OneStatement);

class iDBAR_RegisterLogicalArchiveHelper : public DBIF_BaseTransactionalOperation {
public:
    iDBAR_RegisterLogicalArchiveHelper(const CORB_ObjectId& jacketId, const RWWString& jacketName,
                                       DBAR_LogicalArchive& archive)
        : m_jacketId(jacketId), m_jacketName(jacketName), m_archive(archive)
    {
    }
    ~iDBAR_RegisterLogicalArchiveHelper() override = default;
    const char* GetPackageName() override { return "DBAR"; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        iDBAR_RegLogicalArchive(connection, m_jacketId, m_jacketName, m_archive);
    }

private:
    const CORB_ObjectId& m_jacketId;
    const RWWString& m_jacketName;
    DBAR_LogicalArchive& m_archive;
};

// The entry's size for its registered file; an entry without one fails the
// registration (nothing of it stays).
uint64_t PrimaryDataSize(const DBAR_ArchiveFile& file)
{
    if (file.IsPrimaryDataSizeValid()) {
        return file.GetPrimaryDataSize();
    }
    std::wstring text = L"The primary data size of the file with Id=[" +
                        DBIF_UTF8ToWide(file.GetFileId().ToAscii85String()).std() +
                        L"] was never set; the archive is not registered.";
    iDBAR_Log('E', kFile, __LINE__, text);
    throw COMN_Exception(DBAR_MSG_PRIMARY_SIZE_NOT_SET, text.c_str(), kFile, __LINE__);
}

}  // namespace

void DBAR_RegisterLogicalArchive(const CORB_ObjectId& jacketId, const RWWString& jacketName,
                                 DBAR_LogicalArchive& archive)
{
    iDBAR_RegisterLogicalArchiveHelper operation(jacketId, jacketName, archive);
    operation.Execute();
}

void iDBAR_RegLogicalArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                             const RWWString& jacketName, DBAR_LogicalArchive& archive)
{
    // One guard for all the physical archives: a failure in any of them
    // leaves nothing of the logical archive.
    iDBAR_SavepointGuard guard(connection, "iDBAR_RegLogicalArchive");
    COMN_Guid logicalArchiveId = archive.GetId();
    RWTime createTime = archive.GetCreateTime();
    archive.ResetIteration();
    DBAR_PhysicalArchive* physicalArchive = nullptr;
    while (archive.GetNextPhysicalArchive(&physicalArchive)) {
        iDBAR_RegisterPhysicalArchive(connection, jacketId, jacketName, logicalArchiveId, createTime, *physicalArchive);
    }
    guard.Release();
}

void iDBAR_RegisterPhysicalArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                                   const RWWString& jacketName, const COMN_Guid& logicalArchiveId,
                                   const RWTime& createTime, DBAR_PhysicalArchive& physicalArchive)
{
    iDBAR_InsertArchive(connection, jacketId, jacketName, logicalArchiveId, createTime, physicalArchive);
    // One procedure serves all the rows: what the rows share is set once,
    // the rest by every row (a procedure keeps its parameters' values).
    DBIF_StoredProc insert = DBIF_StoredProcFactory::GetStoredProc("DBCS_ArchiveFile_I", connection);
    DBIF_StoredProc update = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegArchiveUpdate_U", connection);
    iDBAR_SetArchiveFileShared(insert, physicalArchive.GetArchiveId());
    iDBAR_SetRegArchiveShared(update, 0, 1, createTime);
    physicalArchive.ResetIteration();
    DBAR_ArchiveFile* file = nullptr;
    while (physicalArchive.GetNextFile(&file)) {
        if (file == nullptr) {
            DIAG_OnAssertFailure(L"pArchiveFile != 0", nullptr, kFile, __LINE__);
            continue;
        }
        const std::string fileIdText = file->GetFileId().ToAscii85String();
        iDBAR_InsertArchiveFile(connection, insert, fileIdText, *file);
        if (file->GetSkipRegisteredFileUpdate()) {
            continue;
        }
        uint32_t size = iDBAR_RegisteredFileSize(PrimaryDataSize(*file), fileIdText, 'I', kFile);
        iDBAR_RegArchiveUpdate(connection, update, file->GetFileId(), fileIdText, size, file->GetCreationTime(),
                               file->GetModifiedTime());
    }
}

void iDBAR_InsertArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                         const RWWString& jacketName, const COMN_Guid& logicalArchiveId, const RWTime& createTime,
                         const DBAR_PhysicalArchive& physicalArchive)
{
    DBIF_GBSize size(physicalArchive.GetSize());
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_Archive_I", connection);
    procedure.Set("JckdId", jacketId.AsString().std());
    procedure.Set("LogicalArchiveId", logicalArchiveId.ToAscii85String());
    procedure.Set("LogicalArchiveCreateDtm", iDBAR_ToLocalDateTime(createTime));
    procedure.SetUtf8("JckdName", jacketName);
    procedure.Set("PhysicalArchiveId", physicalArchive.GetArchiveId().ToAscii85String());
    procedure.Set("PhysicalArchiveMedmId", physicalArchive.GetMediumId().ToAscii85String());
    procedure.SetUtf8("PhysicalArchiveStartLoc", physicalArchive.GetStartLocation());
    procedure.Set("PhysicalArchiveSizeGB", static_cast<uint64_t>(size.GetGB()));
    procedure.Set("PhysicalArchiveSizeGBRemainder", static_cast<uint64_t>(size.GetRemainder()));
    procedure.Execute(connection);
}

void iDBAR_SetArchiveFileShared(DBIF_StoredProc& procedure, const COMN_Guid& physicalArchiveId)
{
    procedure.Set("PhysicalArchiveId", physicalArchiveId.ToAscii85String());
}

void iDBAR_InsertArchiveFile(const DBIF_DBConnection& connection, DBIF_StoredProc& procedure,
                             const std::string& fileIdText, const DBAR_ArchiveFile& archiveFile)
{
    RWWString server, share, path;
    PFIL_SplitUNCPath(archiveFile.GetUncPath(), server, share, path);
    DBIF_GBSize size(archiveFile.GetSize());
    procedure.Set("RegFileId", fileIdText);
    procedure.Set("ArchiveFileModifiedDtm", iDBAR_ToLocalDateTime(archiveFile.GetModifiedTime()));
    procedure.Set("ArchiveFileCRC", archiveFile.GetCrc());
    procedure.SetUtf8("ArchiveFileMedmLoc", archiveFile.GetMediumLocation());
    procedure.Set("ArchiveFileSizeGB", static_cast<uint64_t>(size.GetGB()));
    procedure.Set("ArchiveFileSizeGBRemainder", static_cast<uint64_t>(size.GetRemainder()));
    procedure.Set("ArchiveFilePathId", archiveFile.GetPathId());
    procedure.SetUtf8("ArchiveFileServerName", server);
    procedure.SetUtf8("ArchiveFileShareName", share);
    procedure.SetUtf8("ArchiveFilePathName", path);
    procedure.Set("ArchiveFilePathKind", static_cast<int64_t>(archiveFile.GetPathKind()));
    procedure.Set("ArchiveFileOwnerPathId",
                  archiveFile.GetOwnerPathId() == 0 ? DBIF_Value() : DBIF_Value(archiveFile.GetOwnerPathId()));
    procedure.Execute(connection);
}

void iDBAR_SetRegArchiveShared(DBIF_StoredProc& procedure, uint32_t fileState, int32_t archiveState,
                               const RWTime& archivedTime)
{
    procedure.Set("FileStateCd", fileState);
    DBPS_ArchivalInfo archival;
    archival.archivalState = archiveState;
    archival.archivalTime = archivedTime;
    DBPS_SetArchivalInfoParameters(procedure, archival);
}

void iDBAR_RegArchiveUpdate(const DBIF_DBConnection& connection, DBIF_StoredProc& procedure, const COMN_Guid& fileId,
                            const std::string& fileIdText, uint32_t size, const RWTime& creationTime,
                            const RWTime& modifiedTime)
{
    procedure.Set("FileId", fileIdText);
    DBPS_SetFileAttributeParameters(procedure, size, creationTime, modifiedTime);
    DBPS_RunRegisteredFileUpdate(procedure, connection, CORB_ObjectId(fileId), DBAR_DiagnosticControl(), kFile);
}

uint32_t iDBAR_RegisteredFileSize(uint64_t size, const std::string& fileIdText, char category,
                                  const wchar_t* sourceFile)
{
    if (size <= kLargestRegisteredSize) {
        return static_cast<uint32_t>(size);
    }
    iDBAR_Log(category, sourceFile, __LINE__,
              L"File size=[" + std::to_wstring(size) + L"] which is >= 2^32 for File with Id=[" +
                  std::wstring(fileIdText.begin(), fileIdText.end()) + L"]. Size value will be truncated to 2^32 -1");
    return static_cast<uint32_t>(kLargestRegisteredSize);
}
