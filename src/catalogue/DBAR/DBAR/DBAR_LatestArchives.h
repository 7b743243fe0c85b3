#pragma once
// When each path the catalogue holds archived entries of for one jacket
// (files and folders, registered or not) was last archived: the latest
// start, as an instant to the second, of the archives that hold it. An
// archive's start is the one recorded without a zone where the catalogue
// has it; an archive without it (of an earlier build, or in a catalogue
// not upgraded to the step that adds it) has only its local date-time,
// written in the zone of the computer that archived, and counts as the
// earliest instant that date-time can stand for in any zone (read as UTC,
// less 14 hours): such an archive can make the path look archived earlier
// than it was, never later. One statement over the jacket's entries, in a
// transaction of its own (or the thread's).
#include <vector>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

struct DBAR_LatestArchive {
    RWWString uncPath;  // as archived
    RWTime started;
};

std::vector<DBAR_LatestArchive> DBAR_QueryLatestArchives(const COMN_Guid& jacketId);
