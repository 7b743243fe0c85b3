#pragma once
// Stream insertions that convert between narrow and wide text through the
// ANSI code page. They live in their own namespace because COMN's global
// insertions of the same shapes widen byte by byte; bring them in with a
// using-declaration (using GLIB_Streams::operator<<;) where text may be
// non-ASCII. Empty texts add nothing.
#include <list>
#include <ostream>
#include <sstream>
#include <string>

typedef std::wostringstream GLIB_WOStringStream;

namespace GLIB_Streams {

std::ostream& operator<<(std::ostream& out, const std::wstring& text);
std::ostream& operator<<(std::ostream& out, const wchar_t* text);
std::wostream& operator<<(std::wostream& out, const std::string& text);
std::wostream& operator<<(std::wostream& out, const char* text);
// The elements separated by ", ".
std::ostream& operator<<(std::ostream& out, const std::list<std::wstring>& texts);
std::wostream& operator<<(std::wostream& out, const std::list<std::wstring>& texts);

}  // namespace GLIB_Streams
