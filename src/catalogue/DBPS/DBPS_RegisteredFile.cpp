/*
 * Keeps registered files and their usages in the catalogue, each file found by a case-folded key
 * of its location. The public functions fill the parameters of a named procedure and run it, and
 * the procedure bodies with their SQL are registered here too. Registering with owners has two
 * steps: the file's row is inserted or found and its id put into the record, then the usages are
 * added under a savepoint guard. A usage conflict therefore undoes the usages and keeps the file.
 * Updates and removals recognise a missing row by the number of rows changed.
 */
#include "DBPS/DBPS_RegisteredFile.h"

#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "CORB/CORB_Failure.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_ConversionFunctions.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "DBPS/DBPS_FileLocationColumns.h"
#include "DBPS/DBPS_LocationKey.h"
#include "DBPS/DBPS_Messages.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "LCMN/LCMN_DebugLog.h"
#include "PFIL/PFIL_FileLocation.h"
#include "PFIL/PFIL_VirtualServer.h"
#include "idl/PFIL.hh"
#include "private/iDBPS_FrontEndMapping.h"

namespace {

const wchar_t kFile[] = L"DBPS_RegisteredFileInfo";

std::wstring Wide(const std::string& utf8) { return DBIF_UTF8ToWide(utf8).std(); }

// The case-folded key of the location the parameters name.
std::string LocationKey(const DBIF_ProcedureCall& call, const char* server, const char* share, const char* path)
{
    // Registration and look-up both build their key here, which is why a look-up finds a file
    // registered with other upper and lower case.
    return DBPS_LocationKey(Wide(call.In(server).AsText()), Wide(call.In(share).AsText()),
                            Wide(call.In(path).AsText()));
}

// The id registered under the key; null when there is none.
DBIF_Value RegisteredId(const DBIF_ProcedureCall& call, const std::string& key)
{
    DBIF_DBCursor row = call.Select("SELECT regfileid FROM dbcs_regfile WHERE locationkey = ?", {key});
    if (!row.Fetch()) {
        return DBIF_Value();
    }
    return DBIF_Value(row.GetText("regfileid"));
}

// "FileStateCd", the archival and attribute groups, the location group,
// "FileCanBeShared", "DesiredFileId" in; "FileId" (a new registration) or
// "FileExistingId" (the location's registration) out. The row goes in
// first, so that two sessions registering one location at once wait for
// each other on the key instead of both reading "not there": the later one
// inserts nothing and reads the earlier one's id. A desired id that another
// location holds is a unique violation.
void RegFileInsert(DBIF_ProcedureCall& call)
{
    std::string key = LocationKey(call, "fileServerName", "sharename", "pathname");
    // The flag has no column and does not affect the insert. DBPS_RegisterFile judges sharing
    // itself, from which of the two ids comes back.
    call.In("FileCanBeShared");
    const DBIF_Value& desired = call.Optional("DesiredFileId");
    // Without a desired id a new one is made up front and dropped again if the location turns out
    // to be registered. In that case a desired id has no effect either: the answer is the id the
    // location already has.
    DBIF_Value id = desired.IsNull() ? DBIF_Value(CORB_ObjectId(CORB_ObjectId::kCreate).AsString().std()) : desired;
    // The conflict clause names the location key only, so a clash on that key inserts nothing
    // quietly while a clash on any other unique column still fails the statement.
    long inserted =
        call.Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey, pathkind,"
                     " filestatecd, archivestatecd, archiveddtm, filecreatedtm, filelastmoddtm, filesize)"
                     " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (locationkey) DO NOTHING",
                     {id, call.In("fileServerName"), call.In("sharename"), call.In("pathname"), key,
                      call.In("PathKind"), call.In("FileStateCd"), call.In("ArchiveStateCd"), call.In("ArchivedDtm"),
                      call.In("FileCreateDtm"), call.In("FileLastModDtm"), call.In("FileSize")});
    // One of the two outputs gets an id and the other null; DBPS_RegisterFile tells a new
    // registration from an existing one by that alone.
    if (inserted == 1) {
        call.Out("FileId", id);
        call.Out("FileExistingId", DBIF_Value());
        return;
    }
    DBIF_Value existing = RegisteredId(call, key);
    // The row that blocked the insert can be gone by the time of this read, when another session
    // deletes it in between. That is reported as an error, since there is no id to answer with.
    if (existing.IsNull()) {
        call.RaiseNotFound();
    }
    call.Out("FileId", DBIF_Value());
    call.Out("FileExistingId", existing);
}

// "FileId", "JckdId", "OwnerId", "OwnerKindCd", "FileKindCd", "UsageKindCd".
void RegFileUsageInsert(DBIF_ProcedureCall& call)
{
    call.Execute("INSERT INTO dbcs_regfileusage (regfileid, jckdid, ownerid, ownerkindcd, filekindcd, usagekindcd)"
                 " VALUES (?, ?, ?, ?, ?, ?)",
                 {call.In("FileId"), call.In("JckdId"), call.In("OwnerId"), call.In("OwnerKindCd"),
                  call.In("FileKindCd"), call.In("UsageKindCd")});
}

// "ServerName", "ShareName", "PathName" in; "RegFileId" out (null: none).
void RegFileIdRead(DBIF_ProcedureCall& call)
{
    call.Out("RegFileId", RegisteredId(call, LocationKey(call, "ServerName", "ShareName", "PathName")));
}

// "FileId", "OwnerId", "JckdId": the usage, then the file once no usage
// and no archived entry names it. No such usage is "not found".
void RegFileDelete(DBIF_ProcedureCall& call)
{
    const DBIF_Value& fileId = call.In("FileId");
    // Change, unlike Execute, treats zero rows as an error. Without a matching usage the procedure
    // ends here, and the file's row is not touched.
    call.Change("DELETE FROM dbcs_regfileusage WHERE regfileid = ? AND ownerid = ? AND jckdid = ?",
                {fileId, call.In("OwnerId"), call.In("JckdId")});
    // Removing nothing is a normal outcome here. With two usages the first call leaves the file in
    // place and the second removes it. The usage has to be deleted first, or it would keep the
    // file alive through the first NOT EXISTS.
    call.Execute("DELETE FROM dbcs_regfile WHERE regfileid = ?"
                 " AND NOT EXISTS (SELECT 1 FROM dbcs_regfileusage u WHERE u.regfileid = ?)"
                 " AND NOT EXISTS (SELECT 1 FROM dbcs_archivefile a WHERE a.regfileid = ?)",
                 {fileId, fileId, fileId});
}

// "FileId", "FileStateCd".
void RegFileFileStateUpdate(DBIF_ProcedureCall& call)
{
    // For a file that does not exist no row changes; DBPS_RunRegisteredFileUpdate learns this from
    // ExecuteChange and writes its debug line.
    call.Change("UPDATE dbcs_regfile SET filestatecd = ? WHERE regfileid = ?",
                {call.In("FileStateCd"), call.In("FileId")});
}

// The functions below ask the factory for these same names, so a name has to be changed in both
// places.
const DBIF_ProcedureRegistrar s_insert("DBCS_RegFile_I", RegFileInsert);
const DBIF_ProcedureRegistrar s_usage("DBCS_RegFileUsage_I", RegFileUsageInsert, DBIF_ProcedureShape::OneStatement);
const DBIF_ProcedureRegistrar s_idRead("DBCS_RegFile_Id_R", RegFileIdRead);
const DBIF_ProcedureRegistrar s_delete("DBCS_RegFile_D", RegFileDelete);
const DBIF_ProcedureRegistrar s_fileState("DBCS_RegFile_FileState_U", RegFileFileStateUpdate,
                                          DBIF_ProcedureShape::OneStatement);

// The text of an id procedure parameter, spaces stripped from both ends.
std::string IdText(const DBIF_Value& value)
{
    if (value.IsNull()) {
        return std::string();
    }
    std::string text = value.AsText();
    size_t first = text.find_first_not_of(' ');
    // Text of spaces alone counts as empty, just as null does, so the caller can test for a
    // missing id with empty().
    if (first == std::string::npos) {
        return std::string();
    }
    // For "  AB " the first non-space is at 2 and the last at 3, so two characters from 2 on give
    // "AB".
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Puts the virtual server and volume into the record while it is
// registered, and the record's own names back afterwards (also when the
// registration fails).
class VirtualServerForm {
public:
    explicit VirtualServerForm(PFIL::idlFileLocation& location) : m_location(location)
    {
        PFIL_FileLocation names(location);
        // Both names are saved before any early return, so Server() and Share() give the caller's
        // names whether or not something is substituted.
        names.GetFileServerName(m_server);
        names.GetShareName(m_share);
        // The location is already in the form it is registered under.
        if (PFIL_IsVirtualServer(m_server)) {
            return;
        }
        RWWString server, share;
        // A share "VSRV.Vol1" splits into server "VSRV" and share "Vol1", which replace both names
        // in the record. A share that does not split leaves the record alone, and the destructor
        // then has nothing to restore.
        if (!iDBPS_SplitVirtualServerName(m_share, server, share)) {
            return;
        }
        names.SetFileServerName(server);
        names.SetShareName(share);
        // Only server and share change; the path stays, so these two are also all that has to be
        // put back.
        m_location.fileservername = names.fileservername;
        m_location.sharename = names.sharename;
        m_substituted = true;
    }
    ~VirtualServerForm()
    {
        if (!m_substituted) {
            return;
        }
        // The saved names go through a location object again to get the record's own string form.
        // Doing this in the destructor covers the normal end of DBPS_RegisterFile, its early
        // return and any exception.
        PFIL_FileLocation names;
        names.SetFileServerName(m_server);
        names.SetShareName(m_share);
        m_location.fileservername = names.fileservername;
        m_location.sharename = names.sharename;
    }
    // A copy would put the names back a second time, over whatever the record held by then.
    VirtualServerForm(const VirtualServerForm&) = delete;
    VirtualServerForm& operator=(const VirtualServerForm&) = delete;

    const RWWString& Server() const { return m_server; }
    const RWWString& Share() const { return m_share; }

private:
    PFIL::idlFileLocation& m_location;
    RWWString m_server;
    RWWString m_share;
    bool m_substituted = false;
};

// The catalogue refused the registration as duplicate data: the caller's
// own names go to the error line.
void LogDuplicateRegistration(const VirtualServerForm& names, const PFIL::idlFileLocation& location)
{
    // While this runs the record may still carry the virtual names, so server and share are taken
    // from the saved ones. The path is never substituted and can come from the record.
    RWWString path;
    PFIL_FileLocation(location).GetPathName(path);
    DBPS_Log('E', kFile, __LINE__,
             L"The maximum number of retries of registering a file has been exceeded. The file being registered had "
             L"FileServerName = '" +
                 names.Server().std() + L" ShareName = " + names.Share().std() + L" PathName = " + path.std());
}

[[noreturn]] void RefuseRegistrationMode(int32_t mode)
{
    std::wstring text = L"switch statement failed with registrationMode=" + std::to_wstring(mode);
    DBPS_Log('E', L"DBPS_RegisteredFileAndOwnerAndUsageInfo", __LINE__, text);
    throw COMN_UnrecoverableException(COMN_MSG_SIZE_OUT_OF_RANGE, text.c_str(),
                                      L"DBPS_RegisteredFileAndOwnerAndUsageInfo", __LINE__);
}

// Adds a usage per owner; a usage that exists ends the loop with conflict
// kind 2.
int32_t AddUsages(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, DBPS_RegisteredFileUsage usage,
                  const std::vector<CORB_ObjectId>& ownerIds)
{
    // With owners A, B and C where B's usage exists, A is inserted, B ends the loop and C is not
    // tried; the caller's guard then takes A's usage back as well. An owner listed twice conflicts
    // with its own first usage in the same way.
    for (const CORB_ObjectId& owner : ownerIds) {
        // The usage was passed by value, so only this copy changes; the jacket and the kinds are
        // the same for each owner.
        usage.ownerId = owner;
        try {
            DBPS_AddRegisteredFileUsage(connection, fileId, usage);
        } catch (const DBIF_DBException& e) {
            // Only duplicate data is turned into an answer. Other errors leave through the
            // caller's guard, which rolls the usages back on the way.
            if (e.GetCode() != DBIF_MSG_DUPLICATE_DATA) {
                throw;
            }
            return DBPS_UsageAlreadyRegistered;
        }
    }
    return DBPS_NoConflict;
}

class iDBPS_GetRegisteredFileIdHelper : public DBIF_BaseTransactionalOperation {
public:
    iDBPS_GetRegisteredFileIdHelper(const PFIL_FileLocation& location, CORB_ObjectId& result)
        : m_location(location), m_result(result)
    {
    }
    const char* GetPackageName() override { return "DBPS"; }
    int GetCommitMode() override { return 0; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        RWWString server, share, path;
        m_location.GetFileServerName(server);
        m_location.GetShareName(share);
        m_location.GetPathName(path);
        DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFile_Id_R", connection);
        // The names are used as they come. A file registered through VirtualServerForm has its key
        // built from the virtual server and volume, so it is found by those names and not by the
        // ordinary server with the combined share.
        procedure.SetUtf8("ServerName", server);
        procedure.SetUtf8("ShareName", share);
        procedure.SetUtf8("PathName", path);
        procedure.Execute(connection);
        const DBIF_Value& id = procedure.Get("RegFileId");
        // When no row matches, the result keeps the value it had on entry, which is the null id
        // that DBPS_GetRegisteredFileId starts with.
        if (!id.IsNull()) {
            m_result = id.AsText().c_str();
        }
    }

private:
    // Both refer to objects in DBPS_GetRegisteredFileId, its argument and its local result, which
    // last until the operation has run.
    const PFIL_FileLocation& m_location;
    CORB_ObjectId& m_result;
};

}  // namespace

void DBPS_RegisterFile(const DBIF_DBConnection& connection, const DBPS_ArchivalInfo& archivalInfo, uint32_t fileState,
                       bool mayBeShared, PFIL::idlFileInfo& file, bool& alreadyRegistered,
                       bool& registeredAndNotShareable, const CORB_ObjectId* desiredFileId)
{
    // The flags and the record's id are cleared before anything can fail. The early return on
    // duplicate data relies on this to leave a null id, which DBPS_RegisterFileWithOwnersAndUsage
    // checks for.
    alreadyRegistered = false;
    registeredAndNotShareable = false;
    CORB_ObjectId().AsIdl(file.location.id);
    // Has to come before the location parameters are set, since these must carry the virtual
    // names. The destructor restores server and share only, so the id stored at the end of this
    // function stays in the record.
    VirtualServerForm names(file.location);
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFile_I", connection);
    procedure.Set("FileStateCd", fileState);
    DBPS_SetArchivalInfoParameters(procedure, archivalInfo);
    DBPS_SetFileAttributeParameters(procedure, file.fileSize, RWTime(static_cast<unsigned long>(file.createTime)),
                                    RWTime(static_cast<unsigned long>(file.lastModTime)),
                                    static_cast<int32_t>(file.pathKind));
    DBPS_FileLocationColumns::SetParameters(procedure, file.location);
    procedure.Set("FileCanBeShared", DBIF_BoolToDBFlag(mayBeShared).std());
    procedure.Set("DesiredFileId",
                  desiredFileId != nullptr ? DBIF_Value(desiredFileId->AsString().std()) : DBIF_Value());
    try {
        procedure.Execute(connection);
    } catch (const DBIF_DBException& e) {
        if (e.GetCode() != DBIF_MSG_DUPLICATE_DATA) {
            throw;
        }
        LogDuplicateRegistration(names, file.location);
        return;
    }
    std::string newId = IdText(procedure.Get("FileId"));
    LCMN_DEBUG_LOG(DBPS_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, L"file assigned " << Wide(newId));
    CORB_ObjectId id;
    // A new row gives its id in "FileId" and both flags stay false. For an existing row "FileId"
    // is empty and "FileExistingId" counts: if the file may be shared, only alreadyRegistered
    // becomes true, otherwise both flags do.
    if (!newId.empty()) {
        id = newId.c_str();
    } else {
        id = IdText(procedure.Get("FileExistingId")).c_str();
        alreadyRegistered = true;
        registeredAndNotShareable = !mayBeShared;
    }
    id.AsIdl(file.location.id);
}

void DBPS_RegisterFileWithOwnersAndUsage(const DBIF_DBConnection& connection, int32_t registrationMode,
                                         const CORB_ObjectId& jacketId, PFIL::idlFileInfo& file,
                                         const DBPS_FileAndUsageKind& kinds, uint32_t ownerKind,
                                         const std::vector<CORB_ObjectId>& ownerIds, bool& alreadyRegistered,
                                         int32_t& conflictKind, const CORB_ObjectId* desiredFileId)
{
    // Both outputs are set before the mode is checked, so they hold defined values even when the
    // refusal throws.
    alreadyRegistered = false;
    conflictKind = DBPS_NoConflict;
    if (registrationMode != DBPS_RegisterUnshared && registrationMode != DBPS_RegisterShared) {
        RefuseRegistrationMode(registrationMode);
    }
    bool notShareable = false;
    // The file starts with state 0 and default archival data. Both modes insert the same row; the
    // mode only decides whether an existing registration counts as a conflict.
    DBPS_RegisterFile(connection, DBPS_ArchivalInfo{}, 0, registrationMode == DBPS_RegisterShared, file,
                      alreadyRegistered, notShareable, desiredFileId);
    // The record already holds the id of the existing registration here, so the caller can see
    // which file stands in the way. The return comes before the guard, as there is nothing to
    // undo.
    if (notShareable) {
        conflictKind = DBPS_FileAlreadyRegistered;
        return;
    }
    CORB_ObjectId fileId(file.location.id);
    if (fileId.IsNull()) {
        // The catalogue refused the registration (logged above): no usage
        // may name the null id, and the caller must not count the file.
        throw CORB_Failure(
            COMN_Exception(DBIF_MSG_DUPLICATE_DATA, L"The file could not be registered.", kFile, __LINE__));
    }
    // The file's row is written before the guard exists, so its rollback takes back the usages
    // only. As the registration has used the transaction by now, the guard sets a savepoint and
    // does not claim the whole transaction. Created earlier, it would remove the file's row as
    // well.
    iDBAR_SavepointGuard guard(connection, "DBPS_RegFileAndUsage");
    DBPS_RegisteredFileUsage usage;
    usage.jacketId = jacketId;
    usage.ownerKind = ownerKind;
    usage.fileKind = kinds.fileKind;
    usage.usageKind = kinds.usageKind;
    conflictKind = AddUsages(connection, fileId, usage, ownerIds);
    // On a usage conflict the guard is left armed: its destructor undoes the usages added so far
    // while the function returns normally, and conflictKind tells the caller. An empty owner list
    // counts as no conflict.
    if (conflictKind == DBPS_NoConflict) {
        guard.Release();
    }
}

void DBPS_RegisterFileWithOwnerAndUsage(const DBIF_DBConnection& connection, int32_t registrationMode,
                                        const CORB_ObjectId& jacketId, PFIL::idlFileInfo& file,
                                        const DBPS_FileAndUsageKind& kinds, uint32_t ownerKind,
                                        const CORB_ObjectId& ownerId, bool& alreadyRegistered, int32_t& conflictKind)
{
    // The single owner becomes a list of one, and the desired id falls back to its default, no id.
    DBPS_RegisterFileWithOwnersAndUsage(connection, registrationMode, jacketId, file, kinds, ownerKind, {ownerId},
                                        alreadyRegistered, conflictKind);
}

void DBPS_AddRegisteredFileUsage(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                                 const DBPS_RegisteredFileUsage& usage)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFileUsage_I", connection);
    procedure.Set("FileId", fileId.AsString().std());
    procedure.Set("JckdId", usage.jacketId.AsString().std());
    procedure.Set("OwnerId", usage.ownerId.AsString().std());
    procedure.Set("OwnerKindCd", usage.ownerKind);
    procedure.Set("FileKindCd", usage.fileKind);
    procedure.Set("UsageKindCd", usage.usageKind);
    procedure.Execute(connection);
}

namespace {

// The switch and the source name come from the caller, so the debug line follows the calling
// module's setting. The line number written with it is the one in this helper.
void NoteRegisteredFileNotFound(const CORB_ObjectId& fileId, const DIAG_DiagnosticControl& control,
                                const wchar_t* sourceFile)
{
    LCMN_DEBUG_LOG(control, LCMN_DebugEnabled, sourceFile, __LINE__,
                   L"Attempted to update File with Id = " << fileId.AsString().data()
                                                          << L", but the file was not found in the "
                                                             L"RegisteredFile table.");
}

const RWCString kUpdateSavepoint("dbps_regfile_update");

}  // namespace

void DBPS_RunRegisteredFileUpdate(DBIF_StoredProc& procedure, const DBIF_DBConnection& connection,
                                  const CORB_ObjectId& fileId, const DIAG_DiagnosticControl& control,
                                  const wchar_t* sourceFile)
{
    // False means that no row was changed. Database errors do not come back this way but leave as
    // exceptions.
    if (procedure.ExecuteChange(connection)) {
        return;
    }
    NoteRegisteredFileNotFound(fileId, control, sourceFile);
}

void DBPS_RunRegisteredFileUpdate(const std::string& sql, const std::vector<DBIF_Value>& parameters,
                                  const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                                  const DIAG_DiagnosticControl& control, const wchar_t* sourceFile)
{
    // The result is the number of rows changed, and 0 means the statement's condition matched no
    // file. The file id is used for the debug line only, so the statement has to name the file
    // through its own parameters.
    if (connection.ExecuteInSavepoint(sql, parameters, kUpdateSavepoint) != 0) {
        return;
    }
    NoteRegisteredFileNotFound(fileId, control, sourceFile);
}

void DBPS_SetRegisteredFileState(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t fileState)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFile_FileState_U", connection);
    procedure.Set("FileId", fileId.AsString().std());
    procedure.Set("FileStateCd", fileState);
    DBPS_RunRegisteredFileUpdate(procedure, connection, fileId, DBPS_DiagnosticControl(), kFile);
}

CORB_ObjectId DBPS_GetRegisteredFileId(const DBIF_Database&, const PFIL_FileLocation& location)
{
    CORB_ObjectId result;
    iDBPS_GetRegisteredFileIdHelper operation(location, result);
    operation.Execute();
    return result;
}

void DBPS_DeleteRegisteredFile(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                               const CORB_ObjectId& ownerId, const CORB_ObjectId& jacketId)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_RegFile_D", connection);
    procedure.Set("FileId", fileId.AsString().std());
    procedure.Set("OwnerId", ownerId.AsString().std());
    procedure.Set("JckdId", jacketId.AsString().std());
    try {
        procedure.Execute(connection);
    } catch (const DBIF_DBException& e) {
        // A missing usage arrives as an unexpected row count, raised by the delete on the usage
        // table. A file that stays because others still use it or an archived entry names it does
        // not come here: its delete just removes no row.
        if (e.GetCode() != DBIF_MSG_UNEXPECTED_ROW_COUNT) {
            throw;
        }
        LCMN_DEBUG_LOG(DBPS_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                       L"Attempted to delete registered file with Id = "
                           << fileId.AsString().data() << L", but the file was not found in the database.");
        // The file itself may well be registered. This failure also comes when it exists but the
        // given owner has no usage of it for this jacket.
        throw CORB_Failure(COMN_Exception(DBPS_MSG_REGISTERED_FILE_NOT_FOUND, L"", kFile, __LINE__));
    }
}
