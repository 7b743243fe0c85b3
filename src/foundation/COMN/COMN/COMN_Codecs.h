#pragma once
// ASCII85 (the Adobe alphabet "!" to "u", without delimiters) and hex codecs.
#include <cstddef>

// Writes 5 characters per started group of 4 bytes (n + 1 for a last group
// of n bytes) and a NUL; answers the NUL's address. "z" stands for a zero
// group only when zeroGroup is set.
char* COMN_Ascii85Encode(const unsigned char* bytes, size_t byteCount, char* output,
                         size_t& outputLength, bool zeroGroup);
// Decodes up to the end of the text; false at the first error, with
// charactersRead set back to the start of the group in error. Bytes beyond
// the capacity are counted as required but not stored.
bool COMN_Ascii85Decode(const char* text, unsigned char* output, size_t capacity,
                        size_t& bytesWritten, size_t& bytesRequired, size_t& charactersRead,
                        size_t& charactersReadToLastGroup);

void COMN_HexEncode(const unsigned char* bytes, size_t byteCount, char* output, bool upperCase);
bool COMN_HexDecode(const char* text, unsigned char* output, size_t capacity, size_t& bytesWritten,
                    size_t& bytesRequired, size_t& digitsRead, size_t& digitsReadToLastByte);
