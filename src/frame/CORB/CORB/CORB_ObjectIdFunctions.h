#pragma once
// Object ids as bare 16-byte buffers (the member of CORB::idlObjectId).
#include "rwtools/RWCString.h"

// Byte by byte from the first, as unsigned values: -1, 0 or 1.
int CORB_ObjectIdCompare(const unsigned char* a, const unsigned char* b);
bool CORB_ObjectIdEqual(const unsigned char* a, const unsigned char* b);
bool CORB_ObjectIdIsNull(const unsigned char* id);
// The 20-character ASCII85 text of the 16 bytes.
void CORB_ObjectIdToString(RWCString& out, const unsigned char* id);
// Parses ASCII85, UUID or 32-hex-digit text; throws COMN_Exception COMN_MSG_GENERAL_ERROR
// and leaves the id unchanged when the text does not parse. Wide text is
// cut to one byte per character first.
void CORB_ObjectIdFromString(unsigned char* id, const char* text);
void CORB_ObjectIdFromString(unsigned char* id, const wchar_t* text);
