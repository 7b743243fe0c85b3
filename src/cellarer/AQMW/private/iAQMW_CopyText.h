#pragma once
// Texts of the logical copy's log lines.
#include <string>

#include "XGEN/XGEN_TaskMessageData.h"

// A task message formatted by the message catalogue.
std::wstring iAQMW_CopyMessageText(const XGEN_TaskMessageData& data);
