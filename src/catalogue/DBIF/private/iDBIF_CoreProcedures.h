#pragma once
// The database layer's own procedures: DBCS_GetLatestSchemaVersion,
// DBCS_Utility_ActiveCnt_R and DBCS_CompleteNotificationTx.
#include <map>
#include <string>

#include "DBIF/DBIF_StoredProc.h"

void iDBIF_RegisterCoreProcedures(std::map<std::string, DBIF_ProcedureBody>& bodies);
long iDBIF_CompleteNotificationCount();
