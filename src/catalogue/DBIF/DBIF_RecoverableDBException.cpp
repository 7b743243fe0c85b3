#include "DBIF/DBIF_RecoverableDBException.h"

DBIF_RecoverableDBException::DBIF_RecoverableDBException(int32_t code, const wchar_t* text, int wait,
                                                         const wchar_t* sourceFile, int32_t line)
    : DBIF_DBException(code, text, sourceFile, line), m_wait(wait)
{
}

void DBIF_RecoverableDBException::Print(std::ostream& out) const
{
    DBIF_DBException::Print(out);
    out << "m_wait = " << m_wait << "\n";
}
