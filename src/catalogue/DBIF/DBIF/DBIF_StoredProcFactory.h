#pragma once
// The process's registry of catalogue procedures: one C++ body per name
// (names compare without regard to case) serves both backends. The
// database layer registers its own; the catalogue modules register theirs
// with DBIF_ProcedureRegistrar objects in the source file that calls them,
// so that linking the caller links the body.
#include "DBIF/DBIF_StoredProc.h"
#include "rwtools/RWCString.h"

class DBIF_DBConnection;

class DBIF_StoredProcFactory {
public:
    // A new procedure object for the name. A name without a body is a
    // broken installation: the error is logged and the process ends.
    static DBIF_StoredProc GetStoredProc(const RWCString& name, const DBIF_DBConnection& connection);
    // Adds (or replaces) a body; answers the body it replaced (null for
    // none), so that a test can put it back.
    static DBIF_ProcedureBody Register(const char* name, DBIF_ProcedureBody body,
                                       DBIF_ProcedureShape shape = DBIF_ProcedureShape::Statements);
    static bool IsRegistered(const char* name);
};

struct DBIF_ProcedureRegistrar {
    DBIF_ProcedureRegistrar(const char* name, DBIF_ProcedureBody body,
                            DBIF_ProcedureShape shape = DBIF_ProcedureShape::Statements)
    {
        DBIF_StoredProcFactory::Register(name, body, shape);
    }
};

// Completes the notifications of the connection's transaction (runs the
// procedure "DBCS_CompleteNotificationTx"); called before an outermost
// commit.
void DBCS_CompleteNotificationTx(const DBIF_DBConnection& connection);
// How often the notification body has run in this process.
long DBCS_CompleteNotificationTxCount();
