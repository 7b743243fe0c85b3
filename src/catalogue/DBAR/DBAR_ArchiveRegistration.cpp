/*
 * Writes a finished archive run into the catalogue as one unit. The transactional helper calls
 * iDBAR_RegLogicalArchive, which walks the physical archives under a single savepoint guard. For
 * each of them the archive's own rows go in first, through a named procedure, and then one row per
 * entry, followed by the update of the entry's registered file unless the entry asks to skip it.
 * The entry rows bypass the procedures and bind to the same SQL texts by position, so those texts
 * and the enums of iDBAR_ArchiveRows have to change together.
 */
#include "DBAR/DBAR_ArchiveRegistration.h"

#include <string>
#include <vector>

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
#include "DBIF/DBIF_UInt64Decimal.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "PFIL/PFIL_FileLocation.h"
#include "diag/DIAG_Assert.h"
#include "private/iDBAR_ArchiveRegistration.h"
#include "private/iDBAR_UtcStart.h"

namespace {

const wchar_t kFile[] = L"DBAR_ArchiveRegistration";

// 2^32 - 1, the largest size written to a registered file's row; iDBAR_RegisteredFileSize cuts
// anything above down to it.
constexpr uint64_t kLargestRegisteredSize = 0xFFFFFFFFull;

// "JckdId", "LogicalArchiveId", "LogicalArchiveCreateDtm",
// "LogicalArchiveCreateUtcDtm", "JckdName", "PhysicalArchiveId",
// "PhysicalArchiveMedmId", "PhysicalArchiveStartLoc",
// "PhysicalArchiveSizeGB", "PhysicalArchiveSizeGBRemainder": the logical
// archive's row when it is not there yet (its start without a zone where
// the catalogue has the column), then the physical archive's (an existing
// one is a unique violation).
void ArchiveInsert(DBIF_ProcedureCall& call)
{
    // A statement that names a column the catalogue lacks would fail, so the form without
    // "logicalarchivecreateutcdtm" serves those catalogues. Both forms run once per physical
    // archive: with three of them, the first call adds the logical row and the other two meet the
    // conflict and change nothing. The name and times of the first call therefore stay.
    if (iDBAR_RecordsUtcStart(call.Connection())) {
        call.Execute("INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm,"
                     " logicalarchivecreateutcdtm) VALUES (?, ?, ?, ?, ?) ON CONFLICT (logicalarchiveid) DO NOTHING",
                     {call.In("LogicalArchiveId"), call.In("JckdId"), call.In("JckdName"),
                      call.In("LogicalArchiveCreateDtm"), call.In("LogicalArchiveCreateUtcDtm")});
    } else {
        call.Execute(
            "INSERT INTO dbcs_logicalarchive (logicalarchiveid, jckdid, jckdname, logicalarchivecreatedtm)"
            " VALUES (?, ?, ?, ?) ON CONFLICT (logicalarchiveid) DO NOTHING",
            {call.In("LogicalArchiveId"), call.In("JckdId"), call.In("JckdName"), call.In("LogicalArchiveCreateDtm")});
    }
    call.Execute("INSERT INTO dbcs_physicalarchive (physicalarchiveid, logicalarchiveid, physicalarchivemedmid,"
                 " physicalarchivestartloc, physicalarchivesizegb, physicalarchivesizegbremainder)"
                 " VALUES (?, ?, ?, ?, ?, ?)",
                 {call.In("PhysicalArchiveId"), call.In("LogicalArchiveId"), call.In("PhysicalArchiveMedmId"),
                  call.In("PhysicalArchiveStartLoc"), call.In("PhysicalArchiveSizeGB"),
                  call.In("PhysicalArchiveSizeGBRemainder")});
}

// The archive file's row.
const char kArchiveFileInsert[] =
    "INSERT INTO dbcs_archivefile (physicalarchiveid, regfileid, archivefilemodifieddtm,"
    " archivefilecrc, archivefilemedmloc, archivefilesizegb, archivefilesizegbremainder,"
    " archivefilepathid, archivefileservername, archivefilesharename, archivefilepathname,"
    " archivefilepathkind, archivefileownerpathid)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// The procedure form of the entry's insert. It shares its text with iDBAR_ArchiveRows::Insert, so
// a column added to the text needs a value here and a place in the Entry enum there.
void ArchiveFileInsert(DBIF_ProcedureCall& call)
{
    call.Execute(kArchiveFileInsert,
                 {call.In("PhysicalArchiveId"), call.In("RegFileId"), call.In("ArchiveFileModifiedDtm"),
                  call.In("ArchiveFileCRC"), call.In("ArchiveFileMedmLoc"), call.In("ArchiveFileSizeGB"),
                  call.In("ArchiveFileSizeGBRemainder"), call.In("ArchiveFilePathId"), call.In("ArchiveFileServerName"),
                  call.In("ArchiveFileShareName"), call.In("ArchiveFilePathName"), call.In("ArchiveFilePathKind"),
                  call.In("ArchiveFileOwnerPathId")});
}

const RWCString kArchiveFileSavepoint("dbar_archivefile");

// The registered file's state, times, size and archive state after an
// archive run; no row raises "not found".
const std::string kRegArchiveUpdate = "UPDATE dbcs_regfile SET filestatecd = ?, filecreatedtm = ?, filelastmoddtm = ?,"
                                      " filesize = ?, archiveddtm = ?, archivestatecd = ? WHERE regfileid = ?";

// The values follow the order of the statement's marks, with the file id last for the WHERE
// clause. The Update enum of iDBAR_ArchiveRows keeps the same order.
void RegArchiveUpdate(DBIF_ProcedureCall& call)
{
    call.Change(kRegArchiveUpdate, {call.In("FileStateCd"), call.In("FileCreateDtm"), call.In("FileLastModDtm"),
                                    call.In("FileSize"), call.In("ArchivedDtm"), call.In("ArchiveStateCd"),
                                    call.In("FileId")});
}

// The names are the link between caller and function: iDBAR_InsertArchive looks up
// "DBCS_Archive_I" by this very text, so a renamed procedure has to be renamed in both places.
const DBIF_ProcedureRegistrar s_archive("DBCS_Archive_I", ArchiveInsert);
const DBIF_ProcedureRegistrar s_archiveFile("DBCS_ArchiveFile_I", ArchiveFileInsert, DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_regArchiveUpdate("DBCS_RegArchiveUpdate_U", RegArchiveUpdate,
                                                 DBIF_ProcedureShape::OneStatement);

// Carries the arguments into DoWork, which Execute runs with the connection of the transaction.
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
    // References, not copies: the caller's objects have to live until Execute returns.
    // DBAR_RegisterLogicalArchive ensures this by keeping the helper on its own stack.
    const CORB_ObjectId& m_jacketId;
    const RWWString& m_jacketName;
    DBAR_LogicalArchive& m_archive;
};

// The entry's size for its registered file; an entry without one fails the
// registration (nothing of it stays).
uint64_t PrimaryDataSize(const DBAR_ArchiveFile& file)
{
    // The getter would hand back a number even for a size that was never set, so the flag is asked
    // first and a missing size ends in an exception instead of a wrong value in the row.
    if (file.IsPrimaryDataSizeValid()) {
        return file.GetPrimaryDataSize();
    }
    std::wstring text = L"The primary data size of the file with Id=[" +
                        DBIF_UTF8ToWide(file.GetFileId().ToAscii85String()).std() +
                        L"] was never set; the archive is not registered.";
    DBPS_Log('E', kFile, __LINE__, text);
    throw COMN_Exception(DBAR_MSG_PRIMARY_SIZE_NOT_SET, text.c_str(), kFile, __LINE__);
}

// The rows of one physical archive: the values of the entry's statement
// and of the registered file's update (the procedures' statements above,
// with the values the procedures bind), in the order of their "?", bound
// straight. What all rows share is set once; each row writes its own
// values over the row before's (a text keeps its room). Through the
// procedures, every value was set and read again by its name.
class iDBAR_ArchiveRows {
public:
    // Sets what is the same for all entries of the archive; Insert and Update leave these places
    // alone. One object therefore serves one physical archive only.
    iDBAR_ArchiveRows(const COMN_Guid& physicalArchiveId, const RWTime& archivedTime)
    {
        m_entry[kPhysicalArchiveId] = physicalArchiveId.ToAscii85String();
        // Archived (state 1) at the run's time; the file state 0.
        m_update[kFileState] = uint32_t{0};
        m_update[kArchived] = iDBAR_ToLocalDateTime(archivedTime);
        m_update[kArchiveState] = int64_t{1};
    }

    void Insert(const DBIF_DBConnection& connection, const std::string& fileIdText, const DBAR_ArchiveFile& file)
    {
        RWWString server, share, path;
        PFIL_SplitUNCPath(file.GetUncPath(), server, share, path);
        // Splits the byte count into whole GB and a remainder, which go to two columns; a reader
        // has to join both to get the size back.
        DBIF_GBSize size(file.GetSize());
        m_entry[kRegFileId].EmptyText() = fileIdText;
        m_entry[kModified] = iDBAR_ToLocalDateTime(file.GetModifiedTime());
        m_entry[kCrc] = file.GetCrc();
        m_entry[kMediumLocation].SetUtf8(file.GetMediumLocation().std());
        m_entry[kSizeGB] = static_cast<uint64_t>(size.GetGB());
        m_entry[kSizeRemainder] = static_cast<uint64_t>(size.GetRemainder());
        m_entry[kPathId] = file.GetPathId();
        m_entry[kServer].SetUtf8(server.std());
        m_entry[kShare].SetUtf8(share.std());
        m_entry[kPath].SetUtf8(path.std());
        m_entry[kPathKind] = static_cast<int64_t>(file.GetPathKind());
        // Owner id 0 means that no folder owns the entry. It is bound as an empty value, so the
        // row does not point to a path with the id 0.
        m_entry[kOwnerPathId] = file.GetOwnerPathId() == 0 ? DBIF_Value() : DBIF_Value(file.GetOwnerPathId());
        // Each entry runs in a savepoint of the same name. An exception from it still leaves the
        // loop and reaches the guard in iDBAR_RegLogicalArchive.
        connection.ExecuteInSavepoint(kArchiveFileInsert, m_entry, kArchiveFileSavepoint);
    }

    // The registered file of the entry Insert just wrote: its modification
    // time is the entry's, converted once. A file the catalogue does not
    // hold is passed over with a debug line.
    void Update(const DBIF_DBConnection& connection, const std::string& fileIdText, uint32_t size,
                const DBAR_ArchiveFile& file)
    {
        const RWTime creationTime = file.GetCreationTime();
        // Reads what Insert left in m_entry, so Update has to follow the Insert of the same file;
        // after another file's Insert it would write that file's time.
        m_update[kLastModified] = m_entry[kModified];
        // When both times are equal, the value already converted is used again; only a differing
        // creation time costs a second conversion.
        m_update[kCreated] = creationTime == file.GetModifiedTime() ? m_entry[kModified]
                                                                     : iDBAR_ToLocalDateTime(creationTime);
        m_update[kFileSize] = DBIF_UInt64Decimal(0, size).ToUInt64();
        m_update[kFileId].EmptyText() = fileIdText;
        DBPS_RunRegisteredFileUpdate(kRegArchiveUpdate, m_update, connection, CORB_ObjectId(file.GetFileId()),
                                     DBAR_DiagnosticControl(), kFile);
    }

private:
    // The position of each value is the position of its "?" in kArchiveFileInsert. The last
    // enumerator is no column: it gives the number of values, here 13, and sizes the vector.
    enum Entry {
        kPhysicalArchiveId, kRegFileId, kModified, kCrc, kMediumLocation, kSizeGB, kSizeRemainder, kPathId,
        kServer, kShare, kPath, kPathKind, kOwnerPathId, kEntryValues
    };
    // The same scheme for the seven marks of kRegArchiveUpdate, where the file id comes last
    // although it picks the row.
    enum Update { kFileState, kCreated, kLastModified, kFileSize, kArchived, kArchiveState, kFileId, kUpdateValues };

    std::vector<DBIF_Value> m_entry = std::vector<DBIF_Value>(kEntryValues);
    std::vector<DBIF_Value> m_update = std::vector<DBIF_Value>(kUpdateValues);
};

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
    // Read once before the loop, so that all physical archives are registered with the same
    // logical id and start times.
    COMN_Guid logicalArchiveId = archive.GetId();
    RWTime createTime = archive.GetCreateTime();
    RWTime utcStart = archive.GetUtcStart();
    // The archive keeps its own place in the iteration. Without the reset, a walk made earlier by
    // someone else could leave physical archives out.
    archive.ResetIteration();
    DBAR_PhysicalArchive* physicalArchive = nullptr;
    while (archive.GetNextPhysicalArchive(&physicalArchive)) {
        iDBAR_RegisterPhysicalArchive(connection, jacketId, jacketName, logicalArchiveId, createTime, utcStart,
                                      *physicalArchive);
    }
    // Reached only when all physical archives are written; an exception before it leaves the guard
    // unreleased, and the work is undone. An archive without physical archives also gets here,
    // having written nothing, not even its logical row, since that row is inserted along with a
    // physical one.
    guard.Release();
}

// Opens no guard of its own: when an entry fails, the rows written before it are undone by the
// caller's guard, so a caller needs one.
void iDBAR_RegisterPhysicalArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                                   const RWWString& jacketName, const COMN_Guid& logicalArchiveId,
                                   const RWTime& createTime, const RWTime& utcStart,
                                   DBAR_PhysicalArchive& physicalArchive)
{
    iDBAR_InsertArchive(connection, jacketId, jacketName, logicalArchiveId, createTime, utcStart, physicalArchive);
    // The run's create time becomes the archived time of each registered file, so all files of a
    // run carry the same one.
    iDBAR_ArchiveRows rows(physicalArchive.GetArchiveId(), createTime);
    physicalArchive.ResetIteration();
    DBAR_ArchiveFile* file = nullptr;
    while (physicalArchive.GetNextFile(&file)) {
        // A null entry is reported and passed over; the entries after it are still registered.
        if (file == nullptr) {
            DIAG_OnAssertFailure(L"pArchiveFile != 0", nullptr, kFile, __LINE__);
            continue;
        }
        const std::string fileIdText = file->GetFileId().ToAscii85String();
        rows.Insert(connection, fileIdText, *file);
        // The entry's row is already written and stays; only the registered file is left as it
        // was. Such an entry may also lack a primary data size, as it is not asked for here.
        if (file->GetSkipRegisteredFileUpdate()) {
            continue;
        }
        // May throw after the entry's row went in; the guard then takes that row back with the
        // rest.
        uint32_t size = iDBAR_RegisteredFileSize(PrimaryDataSize(*file), fileIdText, 'I', kFile);
        rows.Update(connection, fileIdText, size, *file);
    }
}

void iDBAR_InsertArchive(const DBIF_DBConnection& connection, const CORB_ObjectId& jacketId,
                         const RWWString& jacketName, const COMN_Guid& logicalArchiveId, const RWTime& createTime,
                         const RWTime& utcStart, const DBAR_PhysicalArchive& physicalArchive)
{
    DBIF_GBSize size(physicalArchive.GetSize());
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_Archive_I", connection);
    procedure.Set("JckdId", jacketId.AsString().std());
    procedure.Set("LogicalArchiveId", logicalArchiveId.ToAscii85String());
    procedure.Set("LogicalArchiveCreateDtm", iDBAR_ToLocalDateTime(createTime));
    // Set for every catalogue; ArchiveInsert reads it only where the column exists.
    procedure.Set("LogicalArchiveCreateUtcDtm", iDBAR_ToUtcDateTime(utcStart));
    procedure.SetUtf8("JckdName", jacketName);
    procedure.Set("PhysicalArchiveId", physicalArchive.GetArchiveId().ToAscii85String());
    procedure.Set("PhysicalArchiveMedmId", physicalArchive.GetMediumId().ToAscii85String());
    procedure.SetUtf8("PhysicalArchiveStartLoc", physicalArchive.GetStartLocation());
    procedure.Set("PhysicalArchiveSizeGB", static_cast<uint64_t>(size.GetGB()));
    procedure.Set("PhysicalArchiveSizeGBRemainder", static_cast<uint64_t>(size.GetRemainder()));
    procedure.Execute(connection);
}

uint32_t iDBAR_RegisteredFileSize(uint64_t size, const std::string& fileIdText, char category,
                                  const wchar_t* sourceFile)
{
    // 4294967295 passes unchanged and without a log entry. 4294967296 is the first size to be
    // logged and cut, and 5000000000 also becomes 4294967295.
    if (size <= kLargestRegisteredSize) {
        return static_cast<uint32_t>(size);
    }
    DBPS_Log(category, sourceFile, __LINE__,
             L"File size=[" + std::to_wstring(size) + L"] which is >= 2^32 for File with Id=[" +
                 std::wstring(fileIdText.begin(), fileIdText.end()) + L"]. Size value will be truncated to 2^32 -1");
    return static_cast<uint32_t>(kLargestRegisteredSize);
}
