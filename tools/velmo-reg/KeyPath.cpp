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

}  // namespace

bool ParseKeyPath(const std::wstring& text, KeyPath& path, std::string& error)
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
        error = "'" + PlatformWideToUtf8(text) + "' does not begin with a hive (HKLM, HKCU, HKCR, HKU, HKCC)";
        return false;
    }
    path.subKey = separator == std::wstring::npos ? std::wstring() : trimmed.substr(separator + 1);
    if (path.subKey.find(L"\\\\") != std::wstring::npos || (!path.subKey.empty() && path.subKey[0] == L'\\')) {
        error = "'" + PlatformWideToUtf8(text) + "' has an empty key name in it";
        return false;
    }
    return true;
}
