#pragma once
// The library's own handling of C values: zero-filled C-heap allocation
// that throws instead of answering null, and release of value trees.
#include <cstddef>

#include "jtlib/JTFree.h"
#include "jtlib/JTValues.h"

namespace jtlib {

void* Allocate(size_t count, size_t size);
// A new buffer of length + 2 bytes: the bytes and two zero bytes.
char* CopyBytes(const char* bytes, size_t length);
char* CopyName(const char* name);

// The release calls' own work, without counting a call.
void FreeCDict(CDict* dict);
void FreeCArray(CArray* array);
void FreeCString(JTCChar* string);
void FreeCStream(CStream* stream);
// Releases what the value owns and leaves it null.
void FreeCValue(CValue& value);
// Releases the C dictionary of an extension; its PDF dictionary stays.
void ReleaseExtension(JTExtension& extension);

// Counts one call of a JTFree function (JTFreeCallCount answers the count).
void CountCall(JTFreeCall call);

}  // namespace jtlib
