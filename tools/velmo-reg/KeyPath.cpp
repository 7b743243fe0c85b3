#include "KeyPath.h"

#include <cwctype>

#include "win32/Win32CodePage.h"

const wchar_t* const kHiveNames[5] = {L"HKEY_CLASSES_ROOT", L"HKEY_CURRENT_USER", L"HKEY_LOCAL_MACHINE",
                                      L"HKEY_USERS", L"HKEY_CURRENT_CONFIG"};

namespace {

struct Hive {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
};

const Hive kHives[] = {
    {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT}, {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
    {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE}, {L"HKU", L"HKEY_USERS", HKEY_USERS},
    {L"HKCC", L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
};

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

// The characters no name may hold, and those only new names may not hold.
bool CheckCharacters(const std::wstring& name, NameUse use, std::string& error)
{
    for (wchar_t c : name) {
        auto value = static_cast<uint32_t>(c);
        if (value == 0) {
            error = "a name cannot contain a NUL character";
            return false;
        }
        if (use == NameUse::kExisting) {
            continue;
        }
        if (c == L'\r' || c == L'\n') {
            error = "a name cannot contain a line break";
            return false;
        }
        if ((value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) {
            error = "a name cannot contain an unpaired surrogate";
            return false;
        }
    }
    return true;
}

bool CheckKeyNames(const std::wstring& text, const std::wstring& subKey, NameUse use, std::string& error)
{
    if (!CheckCharacters(subKey, use, error)) {
        return false;
    }
    if (subKey.empty()) {
        return true;
    }
    if (subKey.find(L"\\\\") != std::wstring::npos || subKey[0] == L'\\') {
        error = "'" + PlatformWideToUtf8(text) + "' has an empty key name in it";
        return false;
    }
    size_t depth = 0;
    for (size_t start = 0; start <= subKey.size(); ++depth) {
        size_t end = subKey.find(L'\\', start);
        std::wstring name = subKey.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (name.size() > kPlatformRegMaxKeyNameLength) {
            error = "the key name '" + ShownName(name) + "' is longer than " +
                    std::to_string(kPlatformRegMaxKeyNameLength) + " characters";
            return false;
        }
        start = end == std::wstring::npos ? subKey.size() + 1 : end + 1;
    }
    if (depth > kPlatformRegMaxKeyDepth) {
        error = "the key '" + ShownName(text) + "' is more than " + std::to_string(kPlatformRegMaxKeyDepth) +
                " levels below its hive";
        return false;
    }
    return true;
}

}  // namespace

std::string ShownName(const std::wstring& name)
{
    constexpr size_t kShown = 60;
    return PlatformWideToUtf8(name.substr(0, kShown)) + (name.size() > kShown ? "..." : "");
}

bool ParseKeyPath(const std::wstring& text, KeyPath& path, std::string& error, NameUse use)
{
    std::wstring trimmed = text;
    while (!trimmed.empty() && trimmed.back() == L'\\') {
        trimmed.pop_back();
    }
    size_t separator = trimmed.find(L'\\');
    std::wstring hive = Upper(trimmed.substr(0, separator));
    path = KeyPath();
    for (const Hive& h : kHives) {
        if (hive == h.shortName || hive == h.longName) {
            path.root = h.key;
            path.rootName = h.longName;
        }
    }
    if (path.root == nullptr) {
        if (!CheckCharacters(text, NameUse::kExisting, error)) {
            return false;
        }
        error = "'" + PlatformWideToUtf8(text) + "' does not begin with a hive (HKLM, HKCU, HKCR, HKU, HKCC)";
        return false;
    }
    path.subKey = separator == std::wstring::npos ? std::wstring() : trimmed.substr(separator + 1);
    return CheckKeyNames(text, path.subKey, use, error);
}

bool CheckValueName(const std::wstring& name, std::string& error)
{
    if (!CheckCharacters(name, NameUse::kNew, error)) {
        return false;
    }
    if (name.size() > kPlatformRegMaxValueNameLength) {
        error = "the value name '" + ShownName(name) + "' is longer than " +
                std::to_string(kPlatformRegMaxValueNameLength) + " characters";
        return false;
    }
    return true;
}
