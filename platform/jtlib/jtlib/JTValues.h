#pragma once
// Value types of the job-ticket library: references into a ticket's PDF
// document, the record a look-up fills, and the C values (dictionaries,
// arrays, strings, streams) in which callers hand changed values back.
//
// Every C value lives on the C heap (malloc, calloc, realloc, free): the
// library frees what callers built and callers free what the library built.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One object of an open document: the document's number and the object's
// slot in that document's handle table. Both zero: no object. A handle is
// a plain value; it is never released, and once its document is closed
// every call that takes it fails.
typedef struct PDFHandle {
    uint32_t document;
    uint32_t object;
} PDFHandle;

// The value types, shared by look-up results and C values. Numbers above
// kPDFBoolean are invalid.
typedef int32_t CValueType;
enum {
    kPDFNull = 0,
    kPDFInt = 1,
    kPDFString = 2,
    kPDFDict = 3,
    kPDFArray = 4,
    kPDFName = 5,
    kPDFFloat = 6,
    kPDFStream = 7,
    kPDFBoolean = 8
};

// What a look-up found. Strings, names, dictionaries, arrays and streams
// come as handles; read strings and names with PDFGetString.
typedef struct PDFValue {
    int16_t type;  // a CValueType
    int16_t padding;
    union {
        int32_t intValue;
        float floatValue;
        int32_t boolValue;  // non-zero for true
        PDFHandle handle;
    } value;
} PDFValue;

struct CDict;
struct CArray;
struct CStream;

// A string or a name: length bytes, followed by at least one zero byte
// (copies end in two). A name holds its bytes without the leading slash.
typedef struct JTCChar {
    int32_t length;
    char* bytes;
} JTCChar;

typedef struct CValue {
    CValueType type;
    union {
        int32_t intValue;         // kPDFInt
        float floatValue;         // kPDFFloat
        uint8_t boolValue;        // kPDFBoolean: 0 or 1
        JTCChar* string;          // kPDFString, kPDFName
        struct CDict* dict;       // kPDFDict
        struct CArray* array;     // kPDFArray
        struct CStream* stream;   // kPDFStream
        void* pointer;            // zero for kPDFNull
    } value;
} CValue;

// Key i belongs to value i; each key is a separately allocated, NUL-ended
// narrow string.
typedef struct CDict {
    int32_t numElements;
    char** keys;
    CValue* theValues;
} CDict;

typedef struct CArray {
    int32_t numElements;
    CValue* theValues;  // null when numElements is 0
} CArray;

// The data of a stream value. The stream owns its bytes (length bytes and a
// terminating zero; null once consumed), so a copy duplicates them and a
// release frees them.
typedef struct CStreamData {
    int32_t position;  // read position, 0 for a new stream
    int32_t length;
    char* bytes;
} CStreamData;

// Delivers up to capacity bytes from the read position into buffer and
// answers their number, or -1 at the end of the stream.
typedef int32_t (*CStreamReadProc)(void* buffer, int32_t capacity, CStreamData* data);

typedef struct CStream {
    CStreamReadProc read;
    CStreamData* data;  // may be null: an empty stream
} CStream;

// The library's own read procedure: copies from the read position and never
// frees the bytes, so a stream can be read again after a rewind.
int32_t JTReadStreamData(void* buffer, int32_t capacity, CStreamData* data);

// The extension record every ticket element carries: its PDF dictionary and,
// once a caller changed anything, the C dictionary to be written instead.
typedef struct JTExtension {
    PDFHandle pdDict;
    int32_t otherDataType;  // 0 nothing else; 1 (and 2) otherData is a CDict
    CDict* otherData;
} JTExtension;

#ifdef __cplusplus
}
#endif
