#pragma once
// Byte strings that the ticket keeps as PDF streams (the archiver's data,
// CIP3 sheet and surface data): read whole from the ticket, written back as
// stream values that own their bytes.
#include <cstdint>
#include <string>

#include "jtlib/JTValues.h"

class XTRM_Extension;

// Every byte of the key's stream (NUL bytes included). A stream that does
// not open throws XTRM_MSG_PDF_DATA_NOT_READ, a failed read
// XTRM_MSG_STREAM_READ_FAILED, both naming the key (parameter 0) and
// reported under file; the look-up errors of XTRM_Extension::GetStream
// pass on.
std::string iXTRM_ReadStreamBytes(const XTRM_Extension& extension, const char* key, const wchar_t* file);

// Stores the bytes under the key as a stream value that owns a copy of
// them and is read by iXTRM_ByteStreamRead.
void iXTRM_SetStreamBytes(XTRM_Extension& extension, const char* key, const std::string& bytes, const char* file,
                          int line);

// The read procedure of those values: copies up to capacity bytes from the
// read position, answers -1 at the end and goes back to the start then, so
// that a ticket written again reads the same bytes (they stay the value's).
int32_t iXTRM_ByteStreamRead(void* aBuffer, int32_t capacity, CStreamData* clientStuff);
