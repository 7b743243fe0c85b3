#pragma once
// Read access to the PDF objects of an open ticket document, and the
// conversion of a PDF dictionary into C values. Every call answers non-zero
// on success and zero when a handle names no live object of the expected
// kind (a closed document, a dictionary handle given to an array call ...)
// or the document cannot be read there. The null handle, which a new
// element's extension holds, reads as an empty dictionary or array.
//
// Numbers: a value is an integer when it fits 32 bits; a larger integer is
// answered as a float, since the 32-bit values of the library cannot hold it.
// A dictionary key whose value is null counts as absent, as in PDF.
#include <stdint.h>

#include "jtlib/JTValues.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t PDFLookupInDict(PDFHandle dict, const char* key, int32_t* found, PDFValue* value);
int32_t PDFGetFromArray(PDFHandle array, uint32_t index, int32_t* found, PDFValue* value);

// Called once per key in the library's order (byte-wise ascending); answer
// zero to stop. The key and the value are valid during the call only.
typedef int32_t (*PDFEnumerateProc)(const char* key, PDFValue* value, void* client);
int32_t PDFEnumerateDict(PDFHandle dict, PDFEnumerateProc proc, void* client);

// Strings and names (a name without its leading slash). The bytes stay the
// library's and valid while the document is open.
int32_t PDFGetStringLength(PDFHandle string, int32_t* length);
int32_t PDFGetString(PDFHandle string, const char** bytes);

// A stream's decoded data. An open stream owns a copy of the data and stays
// readable after its document is closed.
typedef struct PDFStreamReader* PDFStreamRef;
int32_t PDFOpenStream(PDFHandle stream, PDFStreamRef* ref);
// Copies up to capacity bytes; count 0 means the end of the data.
int32_t PDFReadStream(void* buffer, int32_t capacity, PDFStreamRef ref, int32_t* count);
void PDFCloseStream(PDFStreamRef ref);

// A new C dictionary with every key of the PDF dictionary in the library's
// order, nested dictionaries, arrays and streams converted too (a stream
// with its decoded data; one that cannot be decoded becomes null, and so
// does a reference back to a dictionary or array being converted). A null
// handle, or one that names no live dictionary, gives an empty dictionary.
// The caller owns the result. options and reserved are 0.
CDict* ConvertPDDictToCDict(PDFHandle dict, int32_t options, int32_t reserved);

#ifdef __cplusplus
}
#endif
