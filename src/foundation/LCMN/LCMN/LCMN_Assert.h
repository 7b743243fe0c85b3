#pragma once
// Foundation assertion reports, routed by the kind of process: a console
// program on an interactive station writes to standard error, a program on
// a non-interactive station writes to the event log; both exit with code 1.
#include "LCMN/LCMN_ProgramContext.h"

bool LCMN_IsInteractiveWindowStation();
// As above, but a failed query is written to the event log.
bool LCMN_IsInteractiveDesktop();
LCMN_ProgramKind LCMN_GetProgramKind();

// Returns only when a message box's user chose to go on.
void LCMN_AssertionFailed(const wchar_t* expression, const wchar_t* sourceFile, int line);
