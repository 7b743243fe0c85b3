#pragma once
// Conversion of PDF objects into the library's C values.
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "jtlib/JTValues.h"

namespace jtlib {

// Booleans and numbers: the type and the value (an integer beyond 32 bits
// as a float); false for any other object.
struct Scalar {
    CValueType type;
    int32_t intValue;
    float floatValue;
};
bool ReadScalar(QPDFObjectHandle object, Scalar& scalar);

// The stream's data with its standard filters undone; false when the data
// cannot be decoded.
bool DecodeStream(QPDFObjectHandle stream, std::string& data);

// A new C dictionary of every non-null key (see ConvertPDDictToCDict).
// Allocation failure throws std::bad_alloc and leaves nothing allocated.
CDict* ConvertDictionary(QPDFObjectHandle dictionary);

}  // namespace jtlib
