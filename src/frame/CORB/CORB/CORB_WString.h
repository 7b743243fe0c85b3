#pragma once
// One CORB::idlWString, built from wide or narrow text (see
// CORB_WStringFunctions.h for how text becomes UTF-16 units).
#include "idl/CORB.hh"
#include "rwtools/RWWString.h"

class CORB_WString {
public:
    CORB_WString();
    CORB_WString(const CORB_WString& other);
    explicit CORB_WString(const CORB::idlWString& sequence);
    explicit CORB_WString(const wchar_t* text);
    explicit CORB_WString(const char* text);
    CORB_WString& operator=(const CORB_WString& other);

    // Empty for an empty sequence, else every unit, zero units included.
    void AsRWWString(RWWString& out) const;
    void Assign(const wchar_t* text);
    void Assign(const char* text);

    const CORB::idlWString& AsIdl() const { return m_string; }
    CORB::idlWString& AsIdl() { return m_string; }

private:
    CORB::idlWString m_string;
};
