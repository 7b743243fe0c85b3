#pragma once
// Registered files in the catalogue: the calls run on a connection the
// caller holds inside its own transaction.
#include <cstdint>

class CORB_ObjectId;
class DBIF_DBConnection;
class DBIF_StoredProc;
class DIAG_DiagnosticControl;

// Sets the registered file's state ("DBCS_RegFile_FileState_U"). A file the
// catalogue does not hold is not an error: nothing changes (a debug line
// says so); other database errors pass on.
void DBPS_SetRegisteredFileState(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t fileState);

// Runs a procedure that updates a registered file. The catalogue not
// holding the file is not an error: when the module's debug switch is on, a
// debug line "Attempted to update File with Id = ..." says so and the call
// returns. Other database errors pass on.
void DBPS_RunRegisteredFileUpdate(DBIF_StoredProc& procedure, const DBIF_DBConnection& connection,
                                  const CORB_ObjectId& fileId, const DIAG_DiagnosticControl& control,
                                  const wchar_t* sourceFile);
