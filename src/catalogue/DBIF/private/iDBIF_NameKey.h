#pragma once
// Names of the catalogue (tables, columns, procedures and their
// parameters) compare without regard to the case of ASCII letters, as on
// the original server; their key is the name in lower case.
#include <string>
#include <string_view>

std::string iDBIF_NameKey(const std::string& name);
// Whether key is the key of name (compared in place).
bool iDBIF_IsNameKeyOf(std::string_view key, std::string_view name);
// Orders two names as their keys would be ordered, without making them.
bool iDBIF_NameKeyLess(std::string_view left, std::string_view right);
