#pragma once
// One log entry: construct, write into stream(), call log() once.
//
// Entries go to one log file per program, <product root>/logs/<program>.log,
// or to the file named by VELMO_LOG_FILE; "-" there writes entries to
// standard error only. Errors and warnings are also written to standard
// error. Each line reads
//   2026-12-13 13:49:14.123 E [pid.tid] FILE(LINE): text
#include <sstream>

// Whether errors and warnings also go to standard error (on by default).
// A program that reports its failures itself, an operator tool with its
// one-line errors, turns this off; the entries still go to the log file.
void DIAG_SetStandardErrorEcho(bool on);

class DIAG_LogMessage {
public:
    DIAG_LogMessage(char category, const void* reserved, const wchar_t* sourceFile, int line);
    ~DIAG_LogMessage();
    DIAG_LogMessage(const DIAG_LogMessage&) = delete;
    DIAG_LogMessage& operator=(const DIAG_LogMessage&) = delete;

    std::wostringstream& stream() { return m_stream; }
    int log();

private:
    char m_category;
    const wchar_t* m_sourceFile;
    int m_line;
    std::wostringstream m_stream;
};
