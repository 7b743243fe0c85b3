#pragma once
// Registered files in the catalogue: registering a file with its usages,
// changing its state, finding it by location and removing an owner's
// registration. Every call except the look-up runs on a connection the
// caller holds inside its own transaction.
#include <cstdint>
#include <string>
#include <vector>

#include "CORB/CORB_ObjectId.h"

namespace PFIL {
struct idlFileInfo;
}
class DBIF_Database;
class DBIF_DBConnection;
class DBIF_StoredProc;
class DBIF_Value;
class DIAG_DiagnosticControl;
class PFIL_FileLocation;
struct DBPS_ArchivalInfo;

// Who uses a registered file, and how: one usage row per file, jacket and
// owner.
struct DBPS_RegisteredFileUsage {
    CORB_ObjectId jacketId;
    CORB_ObjectId ownerId;
    uint32_t ownerKind = 0;
    uint32_t fileKind = 0;
    uint32_t usageKind = 0;
};

// The file kind and usage kind a caller gives together.
struct DBPS_FileAndUsageKind {
    uint32_t fileKind = 0;
    uint32_t usageKind = 0;
};

// Registration modes: the file must not be shared with other owners, or
// may be.
inline constexpr int32_t DBPS_RegisterUnshared = 0;
inline constexpr int32_t DBPS_RegisterShared = 1;

// Conflict kinds of a registration: none; the location was registered
// already and the mode forbids sharing (no usage added); a usage of this
// file, jacket and owner existed already (this call's usages undone, the
// registration stays).
inline constexpr int32_t DBPS_NoConflict = 0;
inline constexpr int32_t DBPS_FileAlreadyRegistered = 1;
inline constexpr int32_t DBPS_UsageAlreadyRegistered = 2;

// Registers the file (or finds its registration) and adds a usage for each
// owner, inside the savepoint "DBPS_RegFileAndUsage". On return the file
// record's location id holds the registered id. A mode other than 0 and 1
// throws COMN_UnrecoverableException (COMN_MSG_SIZE_OUT_OF_RANGE) before
// anything is written. A desired id that another location holds, or a
// registration the catalogue refuses as duplicate data, throws CORB_Failure
// (DBIF_MSG_DUPLICATE_DATA) after its error line, with no usage added. An
// empty owner list adds no usage.
void DBPS_RegisterFileWithOwnersAndUsage(const DBIF_DBConnection& connection, int32_t registrationMode,
                                         const CORB_ObjectId& jacketId, PFIL::idlFileInfo& file,
                                         const DBPS_FileAndUsageKind& kinds, uint32_t ownerKind,
                                         const std::vector<CORB_ObjectId>& ownerIds, bool& alreadyRegistered,
                                         int32_t& conflictKind, const CORB_ObjectId* desiredFileId = nullptr);
// The same for one owner, without a desired id.
void DBPS_RegisterFileWithOwnerAndUsage(const DBIF_DBConnection& connection, int32_t registrationMode,
                                        const CORB_ObjectId& jacketId, PFIL::idlFileInfo& file,
                                        const DBPS_FileAndUsageKind& kinds, uint32_t ownerKind,
                                        const CORB_ObjectId& ownerId, bool& alreadyRegistered, int32_t& conflictKind);

// "DBCS_RegFile_I": the file's registration, its id in the record's
// location id. A location on an ordinary server whose share names a
// virtual server's volume (VSRV.Vol1) is registered under the virtual
// server and volume; the record keeps its own names. The catalogue's
// refusal as duplicate data is logged and answered with the null id and
// both flags false; other database errors pass on.
void DBPS_RegisterFile(const DBIF_DBConnection& connection, const DBPS_ArchivalInfo& archivalInfo, uint32_t fileState,
                       bool mayBeShared, PFIL::idlFileInfo& file, bool& alreadyRegistered,
                       bool& registeredAndNotShareable, const CORB_ObjectId* desiredFileId = nullptr);

// "DBCS_RegFileUsage_I". Database errors pass on (a usage that exists is
// DBIF_MSG_DUPLICATE_DATA).
void DBPS_AddRegisteredFileUsage(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                                 const DBPS_RegisteredFileUsage& usage);

// Sets the registered file's state ("DBCS_RegFile_FileState_U"). A file the
// catalogue does not hold is not an error: nothing changes (a debug line
// says so); other database errors pass on.
void DBPS_SetRegisteredFileState(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t fileState);

// The id registered for the location (names as given, no virtual-server
// form), in a read transaction of its own; the null id when there is none.
CORB_ObjectId DBPS_GetRegisteredFileId(const DBIF_Database& database, const PFIL_FileLocation& location);

// Removes the owner's usage of the file, and the file with its last usage
// unless archived entries name it ("DBCS_RegFile_D"). No such usage throws
// CORB_Failure DBPS_MSG_REGISTERED_FILE_NOT_FOUND.
void DBPS_DeleteRegisteredFile(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                               const CORB_ObjectId& ownerId, const CORB_ObjectId& jacketId);

// Runs a procedure that updates a registered file. The catalogue not
// holding the file is not an error: when the module's debug switch is on, a
// debug line "Attempted to update File with Id = ..." says so and the call
// returns. Other database errors pass on.
void DBPS_RunRegisteredFileUpdate(DBIF_StoredProc& procedure, const DBIF_DBConnection& connection,
                                  const CORB_ObjectId& fileId, const DIAG_DiagnosticControl& control,
                                  const wchar_t* sourceFile);
// The same for one statement that updates the file's row, with its
// parameters, run in a savepoint of its own (a failure changes nothing and
// leaves the caller's transaction usable, as a procedure's run does).
void DBPS_RunRegisteredFileUpdate(const std::string& sql, const std::vector<DBIF_Value>& parameters,
                                  const DBIF_DBConnection& connection, const CORB_ObjectId& fileId,
                                  const DIAG_DiagnosticControl& control, const wchar_t* sourceFile);
