#pragma once
// The start of an archive run as an instant, without a zone: the column
// schema step 5 adds to the logical archives beside the local date-time
// they have always kept (which tells the instant only in the zone of the
// computer that archived). Rows written before the step, and rows of a
// catalogue not upgraded to it, hold none.
#include <ctime>

#include "rwtools/RWTime.h"

class DBIF_DBConnection;

// The schema step that adds the column.
inline constexpr int iDBAR_UtcStartStep = 5;

// The largest offset east of UTC any zone has (+14:00): a local date-time
// stands for an instant no earlier than itself read as UTC less this.
inline constexpr unsigned long iDBAR_WidestEastOffset = 14UL * 3600;

// Whether the connection's catalogue has the column (DBIF_Schema::HasStep:
// as the steps were last read).
bool iDBAR_HasUtcStart(const DBIF_DBConnection& connection);
// The same for an archive's registration, read again where the column was
// missing (DBIF_Schema::HasStepNow): a program that runs across the
// upgrade writes it from its next registration on. A catalogue without it
// is named in a warning (DBIF_Schema::WarnOfMissingStep: once a task),
// and found later in an information line.
bool iDBAR_RecordsUtcStart(const DBIF_DBConnection& connection);

// The earliest instant a local date-time of an unknown zone can stand for;
// null (or a date the time cannot hold) gives the invalid time.
RWTime iDBAR_EarliestInstantOfLocal(const std::tm& fields, bool isNull);
