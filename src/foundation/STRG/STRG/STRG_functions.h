#pragma once
// Narrow C strings kept on the heap for the job-ticket library, and small
// string utilities.
#include <cstddef>
#include <list>
#include <vector>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// Frees previous and answers a heap copy of source (null for null). Safe
// when source lies inside previous.
char* STRG_StrDup(char* previous, const char* source);
// previous reallocated to count + 2 bytes holding the count bytes and two
// NULs; null (previous freed) for a null source or a count of 0. Safe when
// source lies inside previous.
void* STRG_CopyWithDoubleNul(void* previous, const void* source, size_t count);

bool STRG_IsNarrow(const wchar_t* text);

// Tokens between separators (default " \t\n\r\f"); with maximumCount n > 0,
// after n tokens the rest of the text follows as one more entry.
std::list<RWCString> STRG_Tokenize(const RWCString& text, const char* separators, size_t maximumCount);
std::list<RWWString> STRG_Tokenize(const RWWString& text, const wchar_t* separators, size_t maximumCount);

RWCString STRG_MakeRWCString(const char* bytes, size_t length);
RWWString STRG_ReplaceAll(const RWWString& text, wchar_t from, wchar_t to);
bool STRG_Contains(const RWWString& text, const RWWString& pattern, RWWString::caseCompare cmp);
// "\uXXXX" escapes become their characters.
RWWString STRG_DecodeUnicodeEscapes(const RWWString& text);
RWWString STRG_StripQuotes(const RWWString& text);
void STRG_AppendToList(std::vector<RWWString>& list, const wchar_t* text);
