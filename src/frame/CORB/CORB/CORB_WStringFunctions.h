#pragma once
// Wide text at the CORBA boundary. A CORB::idlWString (and every bounded
// sequence of CORB::idlWChar) holds UTF-16 units with no terminating zero;
// the system's wide text holds code points, so characters beyond the
// Basic Multilingual Plane travel as surrogate pairs. Narrow text is the
// ANSI code page (UTF-8). Counts are UTF-16 units.
#include <cstddef>
#include <string>

#include "idl/CORB.hh"
#include "rwtools/RWWString.h"

// All units, zero units included; answers their number.
size_t CORB_WStringToRWWString(RWWString& out, const CORB::idlWString& sequence);
// The text's units; answers their number.
size_t CORB_RWWStringToWString(CORB::idlWString& sequence, const RWWString& text);
// The characters of a NUL-terminated text (null: none); answers the length.
size_t CORB_WCharsToWString(CORB::idlWString& sequence, const wchar_t* text);
size_t CORB_CharsToWString(CORB::idlWString& sequence, const char* text);
// The sequence becomes the text followed by its former units; answers the
// number of units put in front (0 for an empty text, which changes nothing).
size_t CORB_WStringPrepend(CORB::idlWString& sequence, const RWWString& text);

// The building blocks of the conversions above and of the bounded ones.
std::u16string CORB_ToUtf16Units(const RWWString& text);
RWWString CORB_FromUtf16Units(const std::u16string& units);

// Copies units into any sequence of CORB::idlWChar.
template <class Sequence>
void CORB_SetUnits(Sequence& sequence, const std::u16string& units)
{
    sequence.length(static_cast<CORBA::ULong>(units.size()));
    for (size_t i = 0; i < units.size(); ++i) {
        sequence[static_cast<CORBA::ULong>(i)] = static_cast<CORB::idlWChar>(units[i]);
    }
}

// The first `count` units of any sequence of CORB::idlWChar.
template <class Sequence>
std::u16string CORB_GetUnits(const Sequence& sequence, CORBA::ULong count)
{
    std::u16string units;
    units.reserve(count);
    for (CORBA::ULong i = 0; i < count; ++i) {
        units.push_back(static_cast<char16_t>(sequence[i]));
    }
    return units;
}
