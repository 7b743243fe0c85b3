#pragma once
// Conversion of PDF objects into the library's C values.
#include <cstdint>
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "jtlib/JTValues.h"
#include "private/iJT_Limits.h"

namespace jtlib {

// Booleans and numbers: the type and the value (an integer beyond 32 bits
// as a float); false for any other object.
struct Scalar {
    CValueType type;
    int32_t intValue;
    float floatValue;
};
bool ReadScalar(QPDFObjectHandle object, Scalar& scalar);

// The stream's data with its standard filters undone. Decoding stops as
// soon as the data would pass the limit, and a predictor whose rows alone
// would pass it is not started.
enum class Decoded { kData, kUndecodable, kOverLimit };
Decoded DecodeStream(QPDFObjectHandle stream, uint64_t limit, std::string& data);

// What a conversion left out because a limit ran out.
struct Shortfall {
    bool depth = false;
    bool nodes = false;
    bool bytes = false;
    bool Any() const { return depth || nodes || bytes; }
};

// A new C dictionary of every non-null key (see ConvertPDDictToCDict),
// within the limits. Allocation failure throws std::bad_alloc and leaves
// nothing allocated.
CDict* ConvertDictionary(QPDFObjectHandle dictionary, const Limits& limits, Shortfall& shortfall);

}  // namespace jtlib
