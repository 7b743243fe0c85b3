#pragma once
// Helpers for the parameters of task messages and log lines.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "XGEN/XGEN_TaskMessageData.h"
#include "rwtools/RWTime.h"

class ARCH_ErrorCode;

// A task message with its code and text parameters.
XGEN_TaskMessageData iAQMW_Message(int32_t code, std::initializer_list<std::wstring> parameters = {});
std::wstring iAQMW_Number(uint64_t value);
std::wstring iAQMW_SignedNumber(int64_t value);
// The local date and time, "yyyy-mm-dd hh:mm:ss".
std::wstring iAQMW_TimeText(const RWTime& time);
// The status's wide text (" <code>" and its system text for Win32 codes,
// the fixed text of archive codes).
std::wstring iAQMW_StatusText(const ARCH_ErrorCode& status);
// The system's text of a Win32 error, without its line end.
std::wstring iAQMW_SystemText(uint32_t code);
// The share (\\server\share) or drive (C:) a path lies on, as a message
// names what cannot be reached or is full.
std::wstring iAQMW_ShareOf(const std::wstring& path);

// The exception's report: private/iAQMW_Log.h.
#include "private/iAQMW_Log.h"
