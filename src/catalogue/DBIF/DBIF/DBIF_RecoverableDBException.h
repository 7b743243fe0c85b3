#pragma once
// A database error that may pass when the work is tried again after m_wait
// milliseconds (a lock held by another, a lost connection).
#include "DBIF/DBIF_DBException.h"

class DBIF_RecoverableDBException : public DBIF_DBException {
public:
    DBIF_RecoverableDBException(int32_t code, const wchar_t* text, int wait, const wchar_t* sourceFile,
                                int32_t line);
    // The report of COMN_Exception, then "m_wait = <wait>" and a line end.
    void Print(std::ostream& out) const override;

    int m_wait;
};
