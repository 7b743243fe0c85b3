#pragma once
// The diagnostic control of the registered-file module: module "DBPS",
// switches "DBPS_diagDebug", "DBPS_diagTraceEnter" and "DBPS_diagTraceLeave".
#include <string>

#include "diag/DIAG_DiagnosticControl.h"

DIAG_DiagnosticControl& DBPS_DiagnosticControl();

// One entry of a catalogue module's log (errors, warnings and information;
// debug entries are LCMN_DEBUG_LOG statements of the module's control). The
// archive catalogue and the registered files share it.
void DBPS_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
