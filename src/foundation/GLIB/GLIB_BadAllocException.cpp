/*
 * Carries the size and place of a failed allocation and prints them as narrow or wide text.
 */
#include "GLIB/GLIB_BadAllocException.h"

#include "GLIB/GLIB_StringUtils.h"

// Keeps the pointer, not a copy, so the file name must outlive the exception, as a string literal
// does.
GLIB_BadAllocException::GLIB_BadAllocException(size_t size, const char* sourceFile, int line)
    : m_size(size), m_sourceFile(sourceFile), m_line(line)
{
}

void GLIB_BadAllocException::Print(std::ostream& out) const
{
    out << "size : " << m_size << " file : " << (m_sourceFile ? m_sourceFile : "") << " line : " << m_line
        << " " << std::endl;
}

void GLIB_BadAllocException::PrintW(std::wostream& out) const
{
    // A fixed buffer: the report must not need memory.
    wchar_t file[256];
    // A longer path is cut to at most 255 characters.
    GLIB_ToWideBuffer(file, m_sourceFile ? m_sourceFile : "", 256);
    out << L"size : " << m_size << L" file : " << file << L" line : " << m_line << L" " << std::endl;
}
