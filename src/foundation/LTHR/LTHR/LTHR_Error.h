#pragma once
// The error of the thread library's wait sets. Number 5: the set is full.
#include "win32/Win32Types.h"

class LTHR_Error {
public:
    explicit LTHR_Error(DWORD number);
    LTHR_Error(const LTHR_Error& other);
    LTHR_Error& operator=(const LTHR_Error& other);
    virtual ~LTHR_Error();

    // "error " and the number in decimal, valid as long as the object.
    virtual const wchar_t* What() const;
    DWORD GetNumber() const { return m_number; }

private:
    DWORD m_number;
    mutable wchar_t m_text[32];
};
