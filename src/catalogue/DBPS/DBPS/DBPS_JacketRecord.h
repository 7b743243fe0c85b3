#pragma once
// A jacket's row written as the jacket directory writes it, for the
// operator's catalogue tool: the programs only read jackets.
#include "rwtools/RWWString.h"

class CORB_ObjectId;
class PFIL_FileLocation;

// Records the jacket as active ("jckdstatecd" 0) with its name and root
// folder (server, share and path), in a transaction of its own. A jacket
// the catalogue holds already throws CORB_Failure (DBIF_MSG_DUPLICATE_DATA)
// and changes nothing.
void DBPS_RecordJacket(const CORB_ObjectId& jacketId, const RWWString& name, const PFIL_FileLocation& rootFolder);
