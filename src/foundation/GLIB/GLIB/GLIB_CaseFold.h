#pragma once
// Comparison that ignores case in any script, through the full Unicode case
// folding of the Basic Multilingual Plane ("STRASSE" equals "straße").
#include <string>

std::wstring GLIB_CaseFold(const std::wstring& text);
// -1, 0 or 1 after folding both texts; a null C string counts as empty.
int GLIB_CompareNoCase(const std::wstring& first, const std::wstring& second);
int GLIB_CompareNoCase(const wchar_t* first, const wchar_t* second);
// Only A to Z count as a to z. The difference of the first characters
// (signed) that differ or end the first text; null counts as empty.
int GLIB_CompareAsciiNoCase(const char* first, const char* second);
int GLIB_CompareAsciiNoCase(const std::string& first, const std::string& second);
