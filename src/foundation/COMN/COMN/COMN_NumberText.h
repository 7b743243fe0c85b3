#pragma once
// Numbers as wide text in a radix (2 to 36), with the digits in lower case.
#include <cstdint>

#include "rwtools/RWWString.h"

RWWString COMN_LongToWString(int32_t value, int radix);
RWWString COMN_ULongToWString(uint32_t value, int radix);
RWWString COMN_IntToWString(int value, int radix);
RWWString COMN_UIntToWString(unsigned int value, int radix);
RWWString COMN_Int64ToWString(int64_t value, int radix);
RWWString COMN_UInt64ToWString(uint64_t value, int radix);
// The "%g" form.
RWWString COMN_DoubleToWString(double value);
