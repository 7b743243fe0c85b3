#pragma once
// The process's reports of exceptions: each report text becomes an error
// entry of the log; formatters describe the standard library's, the ORB's,
// the workflow's failure, COMN's and GLIB's exceptions (a type without a
// formatter of its own takes its registered base's); the common library's
// output lines go to the log in the category of their level. Installing
// twice changes nothing.
void APPL_InstallExceptionReporting();

// The log category of a common-library output level: 'E' for fatal,
// assert and error, 'W' warning, 't' trace, 'd' debug, 'i' info (and any
// other level).
char APPL_OutputCategory(unsigned level);
