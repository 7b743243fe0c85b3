#pragma once
// When each path the catalogue holds archived entries of for one jacket
// (files and folders, registered or not) was last archived: the start of
// the latest archive that holds it, as the archive recorded it (a local
// date-time to the second, read back as the earliest instant that shows
// it). One statement over the jacket's entries, in a transaction of its own
// (or the thread's).
#include <vector>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

struct DBAR_LatestArchive {
    RWWString uncPath;  // as archived
    RWTime started;
};

std::vector<DBAR_LatestArchive> DBAR_QueryLatestArchives(const COMN_Guid& jacketId);
