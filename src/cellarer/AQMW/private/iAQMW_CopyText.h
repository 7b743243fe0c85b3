#pragma once
// Texts of the logical copy's log lines and task messages.
#include <cstdint>
#include <string>

#include "XGEN/XGEN_TaskMessageData.h"
#include "rwtools/RWWString.h"

class AELM_ArchiveFileInstance;
class COMN_Exception;

// A number as a message parameter (decimal).
RWWString iAQMW_CopyNumber(uint64_t value);
// " " and the system's text of a Win32 error, for a log line.
std::wstring iAQMW_CopyErrorText(uint32_t error);
// The text of the file's error status.
std::wstring iAQMW_CopyStatusText(const AELM_ArchiveFileInstance& file);
// An exception's report, for a log line.
std::wstring iAQMW_CopyReport(const COMN_Exception& error);
// A task message formatted by the message catalogue.
std::wstring iAQMW_CopyMessageText(const XGEN_TaskMessageData& data);
