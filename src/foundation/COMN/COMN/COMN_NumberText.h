#pragma once
// Numbers as wide text in a radix (2 to 36), with the digits in lower case.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rwtools/RWWString.h"

RWWString COMN_LongToWString(int32_t value, int radix);
RWWString COMN_ULongToWString(uint32_t value, int radix);
RWWString COMN_IntToWString(int value, int radix);
RWWString COMN_UIntToWString(unsigned int value, int radix);
RWWString COMN_Int64ToWString(int64_t value, int radix);
RWWString COMN_UInt64ToWString(uint64_t value, int radix);
// The "%g" form.
RWWString COMN_DoubleToWString(double value);

// Appends a number in decimal, as std::to_wstring writes it ("-" before a
// negative one), without the C library's formatting: for texts built per
// file.
void COMN_AppendDecimal(std::wstring& text, uint64_t value);
void COMN_AppendDecimal(std::wstring& text, int64_t value);
// The same with at least `digits` digits, zeros before ("%.3d" for 3).
void COMN_AppendDecimal(std::wstring& text, int64_t value, int digits);

// The decimal number wcstoll reads from the `length` characters at text,
// which need not end in a NUL (leading blanks and a sign, then digits up
// to the first other character; 0 without digits; the limits when it
// overflows). A text that starts with its digits is read without the C
// library: for texts read per catalogue row.
int64_t COMN_ReadDecimal(const wchar_t* text, size_t length);
