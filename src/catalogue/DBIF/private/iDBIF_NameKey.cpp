#include "private/iDBIF_NameKey.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string iDBIF_NameKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        c = Lower(c);
    }
    return key;
}

bool iDBIF_IsNameKeyOf(std::string_view key, std::string_view name)
{
    if (key.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] != Lower(name[i])) {
            return false;
        }
    }
    return true;
}

