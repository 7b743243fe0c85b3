#pragma once
// PDF strings: their bytes, and PDF text strings as wide text.
#include <cstdint>

#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// Exactly the bytes of a PDF string or name (embedded zeros kept). A failed
// library call is logged and throws COMN_Exception XTRM_MSG_PDF_DATA_NOT_READ.
RWCString XTRM_ReadPDFString(PDFHandle string);

// A PDF text string as wide text: after FE FF big-endian UTF-16 (an odd
// last byte is a high byte), after FF FE little-endian UTF-16, otherwise one
// character per byte. Surrogate pairs become one character; a lone
// surrogate becomes U+FFFD. Null bytes give an empty text.
RWWString XTRM_DecodePDFText(const char* bytes, int32_t length);

// Wide text as a PDF text string in a new C-heap buffer: the bytes and a zero
// when every character is ASCII (length = the character count), otherwise
// FE FF, big-endian UTF-16 and two zero bytes (length without the zeros).
char* XTRM_EncodePDFText(const RWWString& text, int32_t& length);
