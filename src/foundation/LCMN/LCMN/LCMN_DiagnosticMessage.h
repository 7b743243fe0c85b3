#pragma once
// The fatal diagnostic writer: a time-stamped line to the debugger output
// when one is attached, else a message box titled "Vesk Message". Answers
// the box's answer or 0.
int LCMN_WriteDiagnosticMessage(const wchar_t* text);

// The signed hhmm offset shown for a zone that is `minutesWest` minutes west
// of UTC (daylight saving not applied): 330 gives -530.
int LCMN_UtcOffsetHhmm(long minutesWest);
