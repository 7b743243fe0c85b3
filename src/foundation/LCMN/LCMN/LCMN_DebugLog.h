#pragma once
// A debug entry of a module's log in one statement:
//     LCMN_DEBUG_LOG(CORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__, L"ORB id " << id);
// writes the streamed text as one debug entry ('d', DIAG_LogMessage) under
// the file and line when the module's debug level is at least the given one
// (LCMN_DebugEnabled: the switch is 1 or more; LCMN_DebugVerbose: 2 or
// more). The text is built only then.
#include "diag/DIAG_DiagnosticControl.h"
#include "diag/DIAG_LogMessage.h"

enum LCMN_DebugLevel { LCMN_DebugEnabled = 1, LCMN_DebugVerbose = 2 };

#define LCMN_DEBUG_LOG(control, level, file, line, ...)                                                                \
    do {                                                                                                               \
        if ((control).debugLevel() >= (level)) {                                                                       \
            DIAG_LogMessage lcmnDebugEntry('d', nullptr, (file), (line));                                              \
            lcmnDebugEntry.stream() << __VA_ARGS__;                                                                    \
            lcmnDebugEntry.log();                                                                                      \
        }                                                                                                              \
    } while (false)
