#pragma once
// Wide text travels to and from the catalogue as UTF-8 of its code points.
// Decoding checks every sequence: what is not valid UTF-8 becomes U+FFFD,
// and a sequence cut short at the end is never read past.
#include <string_view>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

RWCString DBIF_WideToUTF8(const RWWString& text);
// The text up to its first NUL, if it holds one (a column read in place
// is passed as it stands, without a copy).
RWWString DBIF_UTF8ToWide(std::string_view text);
