#pragma once
// The description of one physical archive (medium, start location, size)
// in a transaction of its own (or the thread's). An archive the catalogue
// does not hold raises DBIF_DBException DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND
// and leaves the output as it was.
class CORB_ObjectId;
class DBAR_PhysicalArchiveInfo;

void DBAR_GetPhysicalArchiveInfo(const CORB_ObjectId& physicalArchiveId, DBAR_PhysicalArchiveInfo& out);
