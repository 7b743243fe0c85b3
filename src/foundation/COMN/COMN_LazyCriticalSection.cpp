#include "COMN/COMN_LazyCriticalSection.h"

COMN_LazyCriticalSection::~COMN_LazyCriticalSection() { delete m_section; }

void COMN_LazyCriticalSection::Enter()
{
    std::call_once(m_once, [this] { m_section = new std::recursive_mutex(); });
    m_section->lock();
}

void COMN_LazyCriticalSection::Leave() { m_section->unlock(); }
