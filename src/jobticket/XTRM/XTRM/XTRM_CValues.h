#pragma once
// Deep copy and release of the job-ticket library's C values. Everything is
// on the C heap (tracked allocation, released with free), since the library
// takes and releases these values too. A value type above 8 is an
// impossible state and ends the process.
#include "jtlib/JTValues.h"

// Each releases the record and everything it owns; null does nothing.
void XTRM_FreeCDict(CDict* dict);
void XTRM_FreeCArray(CArray* array);
void XTRM_FreeCRecord(JTCChar* string);
void XTRM_FreeCRecord(CStream* stream);

// Deep copies owned by the caller. A copied string has length + 2 bytes
// ending in two zero bytes; a copied stream has bytes of its own. Running
// out of memory throws COMN_BadAllocException and leaves nothing allocated.
CDict* XTRM_CopyCDict(const CDict* dict);
CArray* XTRM_CopyCArray(const CArray* array);
CStream* XTRM_CopyCStream(const CStream* stream);
JTCChar* XTRM_CopyJTCChar(const JTCChar* string);
