/*
 * Collects one entry's position and text until log() passes them to the process-wide log file; a
 * message destroyed without that call writes nothing.
 */
#include "diag/DIAG_LogMessage.h"

#include "private/iDIAG_LogFile.h"

void DIAG_SetStandardErrorEcho(bool on) { iDIAG_LogFile::Instance().SetStandardErrorEcho(on); }

DIAG_LogMessage::DIAG_LogMessage(char category, const void*, const wchar_t* sourceFile, int line)
    : m_category(category), m_sourceFile(sourceFile), m_line(line)
{
}

DIAG_LogMessage::~DIAG_LogMessage() = default;

int DIAG_LogMessage::log()
{
    iDIAG_LogFile::Instance().Write(m_category, m_sourceFile ? m_sourceFile : L"", m_line, m_stream.str());
    return 0;
}
