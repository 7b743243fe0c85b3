#pragma once
// Conversion between wide text and the ANSI code page, which is UTF-8 here.
#include <string>

// Characters UTF-8 cannot carry (unpaired surrogates, values past U+10FFFF)
// become "?". Throws COMN_Win32Exception when the conversion fails.
std::string STRG_ToNarrow(const std::wstring& text);
// Invalid UTF-8 sequences become U+FFFD.
std::wstring STRG_ToWide(const std::string& text);
