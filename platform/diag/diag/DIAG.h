#pragma once
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_DiagnosticControl.h"
#include "diag/DIAG_Functions.h"
#include "diag/DIAG_LogMessage.h"
