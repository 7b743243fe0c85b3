#pragma once
// Conversion of PDF objects into the library's C values.
#include <string>

#include <qpdf/QPDFObjectHandle.hh>

#include "jtlib/JTValues.h"

namespace jtlib {

// The stream's data with its standard filters undone; false when the data
// cannot be decoded.
bool DecodeStream(QPDFObjectHandle stream, std::string& data);

// A new C dictionary of every non-null key (see ConvertPDDictToCDict).
// Allocation failure throws std::bad_alloc and leaves nothing allocated.
CDict* ConvertDictionary(QPDFObjectHandle dictionary);

}  // namespace jtlib
