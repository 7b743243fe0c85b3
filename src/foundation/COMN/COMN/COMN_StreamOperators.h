#pragma once
// Stream insertions that mix narrow and wide text. Narrow text put into a
// wide stream is widened byte by byte (0 to 255); wide text put into a
// narrow stream is cut to one byte per character (such texts are ASCII).
// Unsigned 64-bit values need nothing here: the standard wide insertion
// already writes their decimal digits.
#include <cstdint>
#include <ostream>
#include <string>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class COMN_Exception;

std::wostream& operator<<(std::wostream& out, const COMN_Exception& exception);
std::wostream& operator<<(std::wostream& out, const char* text);
std::wostream& operator<<(std::wostream& out, const std::string& text);
std::wostream& operator<<(std::wostream& out, const RWCString& text);
std::ostream& operator<<(std::ostream& out, const wchar_t* text);
