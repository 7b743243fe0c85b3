#pragma once
// The common library's string functions over standard narrow and wide
// strings and C buffers. Narrow text is in the ANSI code page (UTF-8 here);
// "size" is a buffer's size in characters, its NUL included. Functions that
// need memory take it from GLIB_Allocate.
#include <cstddef>
#include <string>
#include <vector>

// Through the ANSI code page; a null C string counts as empty.
std::wstring GLIB_ToWide(const std::string& text);
std::wstring GLIB_ToWide(const char* text);
std::string GLIB_ToNarrow(const std::wstring& text);
std::string GLIB_ToNarrow(const wchar_t* text);
// Convert a C string into a buffer and answer it. Size 0 answers a static
// empty string and leaves the buffer alone; a text too long for the buffer
// is cut to the whole characters that fit; any other failure leaves an
// empty string. Narrow output puts "?" for what the code page cannot carry.
wchar_t* GLIB_ToWideBuffer(wchar_t* buffer, const char* text, size_t size);
char* GLIB_ToNarrowBuffer(char* buffer, const wchar_t* text, size_t size);

// UTF-16 to UTF-8 and back, into a buffer that is always NUL-terminated.
// Both answer the units written and stop before a character that does not
// fit. Invalid input (an unpaired surrogate; in UTF-8 a stray continuation
// byte, a missing one, an overlong form, an encoded surrogate or a value
// past U+10FFFF) empties the result and answers 0. A null buffer or size 0
// answers 0 and writes nothing.
size_t GLIB_Utf16ToUtf8(const char16_t* text, char* buffer, size_t size);
size_t GLIB_Utf8ToUtf16(const char* text, char16_t* buffer, size_t size);

// Every character through the global locale's case mapping.
std::string GLIB_ToUpper(const std::string& text);
std::wstring GLIB_ToUpper(const std::wstring& text);
std::string GLIB_ToLower(const std::string& text);
std::wstring GLIB_ToLower(const std::wstring& text);
// In place, through the C library's character functions; answer the text.
char* GLIB_StrUpper(char* text);
char* GLIB_StrLower(char* text);
wchar_t* GLIB_WcsUpper(wchar_t* text);
wchar_t* GLIB_WcsLower(wchar_t* text);

// Without leading and trailing white space and control characters.
std::string GLIB_Trim(const std::string& text);
std::wstring GLIB_Trim(const std::wstring& text);
// The pieces between delimiters, empty ones included ("a,b," gives "a",
// "b", ""); an empty text gives no pieces.
std::vector<std::string> GLIB_Split(const std::string& text, char delimiter);
std::vector<std::wstring> GLIB_Split(const std::wstring& text, wchar_t delimiter);

// Pairs of hex digits to bytes, an odd last digit as a byte's high half.
// Answers (length + 1) / 2, or 0 for a non-digit or a buffer too small.
size_t GLIB_HexToBytes(const std::string& hex, unsigned char* buffer, size_t size);
// Two upper-case hex digits per byte.
std::string GLIB_BytesToHex(const unsigned char* bytes, size_t count);

bool GLIB_HasNonAscii(const std::wstring& text);
bool GLIB_IsNullOrEmpty(const char* text);
bool GLIB_IsNullOrEmpty(const wchar_t* text);
char* GLIB_StrReverse(char* text);
// A copy from the C heap (free it with free); null for null.
char* GLIB_StrDup(const char* text);

// Bounded formatting: the buffer always ends with a NUL; answers the length,
// or -1 for a null buffer or a text that did not fit (then cut).
int GLIB_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
int GLIB_snwprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);

// At most size - 1 characters; the rest of the buffer is filled with NULs
// and the last character is NUL. Answers the buffer.
char* GLIB_StrCopy(char* buffer, const char* source, size_t size);
// At most size - 1 characters and a NUL; answers the address of that NUL.
wchar_t* GLIB_WcsCopy(wchar_t* buffer, const wchar_t* source, size_t size);
// Append what fits after the text in the buffer (converting narrow and wide
// through the code page) and answer the buffer.
char* GLIB_StrAppend(char* buffer, const char* source, size_t size);
wchar_t* GLIB_WcsAppend(wchar_t* buffer, const wchar_t* source, size_t size);
wchar_t* GLIB_WcsAppendNarrow(wchar_t* buffer, const char* source, size_t size);
char* GLIB_StrAppendWide(char* buffer, const wchar_t* source, size_t size);
size_t GLIB_CopyWideChars(wchar_t* target, const wchar_t* source, size_t count);
