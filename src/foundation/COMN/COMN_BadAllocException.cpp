#include "COMN/COMN_BadAllocException.h"

COMN_BadAllocException::COMN_BadAllocException(uint32_t size, const char* sourceFile, int32_t line)
    : m_what("COMN_BadAllocException"), m_size(size), m_sourceFile(sourceFile), m_line(line)
{
}

COMN_BadAllocException::COMN_BadAllocException(const COMN_BadAllocException& other)
    : std::bad_alloc(), m_what("bad allocation"), m_size(other.m_size),
      m_sourceFile(other.m_sourceFile), m_line(other.m_line)
{
}

const char* COMN_BadAllocException::what() const noexcept { return m_what; }
