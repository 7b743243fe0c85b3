#include "private/iDBIF_NameKey.h"

std::string iDBIF_NameKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key) {
        c = static_cast<char>(iDBIF_NameKeyChar(c));
    }
    return key;
}

bool iDBIF_IsNameKeyOf(std::string_view key, std::string_view name)
{
    if (key.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        if (static_cast<unsigned char>(key[i]) != iDBIF_NameKeyChar(name[i])) {
            return false;
        }
    }
    return true;
}
