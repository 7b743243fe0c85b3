#include "CORB/CORB_WString.h"

#include "CORB/CORB_WStringFunctions.h"

CORB_WString::CORB_WString() = default;

CORB_WString::CORB_WString(const CORB_WString& other) : m_string(other.m_string) {}

CORB_WString::CORB_WString(const CORB::idlWString& sequence) : m_string(sequence) {}

CORB_WString::CORB_WString(const wchar_t* text) { Assign(text); }

CORB_WString::CORB_WString(const char* text) { Assign(text); }

CORB_WString& CORB_WString::operator=(const CORB_WString& other)
{
    if (this != &other) {
        m_string = other.m_string;
    }
    return *this;
}

void CORB_WString::AsRWWString(RWWString& out) const { CORB_WStringToRWWString(out, m_string); }

void CORB_WString::Assign(const wchar_t* text) { CORB_WCharsToWString(m_string, text); }

void CORB_WString::Assign(const char* text) { CORB_CharsToWString(m_string, text); }
