#pragma once
// Wide text travels to and from the catalogue as UTF-8 of its code points.
// Decoding checks every sequence: what is not valid UTF-8 becomes U+FFFD,
// and a sequence cut short at the end is never read past.
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

RWCString DBIF_WideToUTF8(const RWWString& text);
RWWString DBIF_UTF8ToWide(const RWCString& text);
