#pragma once
// Names of the catalogue (tables, columns, procedures and their
// parameters) compare without regard to the case of ASCII letters, as on
// the original server; their key is the name in lower case.
#include <string>
#include <string_view>

std::string iDBIF_NameKey(const std::string& name);
// Whether key is the key of name (compared in place).
bool iDBIF_IsNameKeyOf(std::string_view key, std::string_view name);
// A character of a name as its key has it.
inline unsigned char iDBIF_NameKeyChar(char c)
{
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
