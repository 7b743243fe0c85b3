#pragma once
// Macintosh names on Windows. The Macintosh file service stores characters
// that a Windows name cannot hold as private-use characters: control
// characters 0x00-0x1F as U+F000-U+F01F, " * / < > ? \ | as U+F020-U+F027
// and code 0xF0 as U+F02A; U+F028 and U+F029 stand for a space and a period
// that end a name (Windows drops both there). Characters 0x80-0xFF are Mac
// OS Roman (as published before the euro sign) for every kind but the
// Macintosh Unicode kind (5), where they stand for themselves. Characters
// above 255 pass unchanged. kind is a location kind (PFIL::idlLocationKind).
#include <array>

#include "rwtools/RWWString.h"

// A Macintosh path with the given separator to the standardized form: the
// separator becomes '\'. Every character gives one character.
RWWString PFIL_MacNativeToNT(const wchar_t* path, wchar_t separator, int kind);
// A Macintosh path with '/' separators and %XX escapes to the standardized
// form (%2F is a '/' inside a name).
RWWString PFIL_MacJavaToNT(const wchar_t* path, int kind);
// A standardized path to the Macintosh form with the given separator; a
// final U+F028 or U+F029 becomes a space or a period again.
RWWString PFIL_NTToMac(const wchar_t* path, wchar_t separator, int kind);

// Mac OS Roman 0x80-0xFF as published before the euro sign (0xBD the ohm
// sign, 0xDB the currency sign, 0xF0 the Apple logo U+F8FF).
const std::array<wchar_t, 128>& PFIL_MacRomanHigh();
