#pragma once
// The start of the archive run a physical archive belongs to, as the
// catalogue keeps it without a zone: the invalid time when it keeps none
// (a run of an earlier build, or a catalogue not upgraded to the step that
// adds it) or holds no such physical archive. A copy of the archive takes
// it over (DBAR_LogicalArchive::SetUtcStart). In a transaction of its own
// (or the thread's).
#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"

RWTime DBAR_QueryUtcStart(const COMN_Guid& physicalArchiveId);
