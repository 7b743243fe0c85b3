#pragma once
// Numbers as narrow text in a buffer of size characters; texts too long
// for the buffer are cut to what fits.
#include <cstddef>

// The value rounded to the given decimals (0 to 340; fewer count as 0)
// without trailing zeros or a leading zero: 3.14159 with 2 gives "3.14",
// 2.5 with 3 "2.5", 0.5 with 1 ".5", -0.5 with 1 "-.5", 7 with 0 "7". A
// value that rounds to nothing gives "0".
void GLIB_FormatDouble(double value, int decimals, char* buffer, size_t size);
// 1 to 4999 in upper-case Roman numerals (4999 is MMMMCMXCIX); other values
// give an empty text. Answers the address of the text's NUL.
char* GLIB_ToRoman(int value, char* buffer, size_t size);
// Bijective base 26: 1 to 26 are A to Z, 27 is AA, 702 ZZ, 703 AAA; values
// below 1 give an empty text. Answers the address of the text's NUL.
char* GLIB_ToLetters(int value, char* buffer, size_t size);
// The letter A + (value - 1) mod 26, (value - 1) / 26 + 1 times: 1 gives A,
// 27 AA, 28 BB, 53 AAA; values below 1 give an empty text. Answers the buffer.
char* GLIB_ToRepeatedLetters(int value, char* buffer, size_t size);
