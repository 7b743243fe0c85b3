/*
 * An error that is just a number; What formats the text into a buffer inside the object, so the
 * pointer it returns lasts no longer than the object.
 */
#include "LTHR/LTHR_Error.h"

#include <cwchar>

LTHR_Error::LTHR_Error(DWORD number) : m_number(number) { m_text[0] = L'\0'; }

// The text is not copied, because What rebuilds it from the number.
LTHR_Error::LTHR_Error(const LTHR_Error& other) : m_number(other.m_number) { m_text[0] = L'\0'; }

LTHR_Error& LTHR_Error::operator=(const LTHR_Error& other)
{
    m_number = other.m_number;
    m_text[0] = L'\0';
    return *this;
}

LTHR_Error::~LTHR_Error() = default;

const wchar_t* LTHR_Error::What() const
{
    std::swprintf(m_text, sizeof(m_text) / sizeof(m_text[0]), L"error %lu", static_cast<unsigned long>(m_number));
    return m_text;
}
