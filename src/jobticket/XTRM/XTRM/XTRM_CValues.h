#pragma once
// Deep copy and release of the job-ticket library's C values. Everything is
// on the C heap (tracked allocation, released with free), since the library
// takes and releases these values too. A value type above 8 is an
// impossible state and ends the process.
#include <memory>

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

// Releases what the value owns, whatever its type, and leaves it null.
void XTRM_FreeCValue(CValue& value);

// Owners of C values built here, released with everything they own unless
// handed on with release().
struct XTRM_CValueRelease {
    void operator()(CDict* dict) const { XTRM_FreeCDict(dict); }
    void operator()(CArray* array) const { XTRM_FreeCArray(array); }
    void operator()(CStream* stream) const { XTRM_FreeCRecord(stream); }
};
using XTRM_CDictPtr = std::unique_ptr<CDict, XTRM_CValueRelease>;
using XTRM_CArrayPtr = std::unique_ptr<CArray, XTRM_CValueRelease>;
using XTRM_CStreamPtr = std::unique_ptr<CStream, XTRM_CValueRelease>;
// A new C dictionary without keys; a new C array of numElements null values.
XTRM_CDictPtr XTRM_NewCDict();
XTRM_CArrayPtr XTRM_NewCArray(int32_t numElements);
