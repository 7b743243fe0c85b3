#include "private/iShareKeys.h"

#include "win32/Win32Error.h"

LSTATUS iShareOpenKey(HKEY parent, const wchar_t* name, iShareKey& key)
{
    HKEY opened = nullptr;
    LSTATUS status = RegOpenKeyExW(parent, name, 0, KEY_READ, &opened);
    key.reset(status == ERROR_SUCCESS ? opened : nullptr);
    return status;
}

LSTATUS iShareOpenIfThere(HKEY parent, const wchar_t* name, iShareKey& key)
{
    LSTATUS status = iShareOpenKey(parent, name, key);
    return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
}

bool iShareIsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

std::wstring iShareTextOf(const std::vector<WCHAR>& data, DWORD size)
{
    std::wstring text(data.data(), size / sizeof(WCHAR));
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    return text;
}

LSTATUS iShareVisitValues(HKEY key, const iShareValueVisitor& visit)
{
    DWORD values = 0;
    DWORD longestName = 0;
    DWORD longestData = 0;
    LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                                      &longestData, nullptr, nullptr);
    std::vector<WCHAR> name(longestName + 1);
    std::vector<WCHAR> data(longestData / sizeof(WCHAR) + 1);
    for (DWORD index = 0; status == ERROR_SUCCESS && index < values; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size() * sizeof(WCHAR));
        DWORD type = REG_NONE;
        status = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
        if (status == ERROR_SUCCESS) {
            visit(std::wstring(name.data(), nameLength), type, data, size);
        }
    }
    return status == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : status;
}
