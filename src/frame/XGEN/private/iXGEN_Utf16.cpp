#include "private/iXGEN_Utf16.h"

#include "win32/Win32CodePage.h"

std::string iXGEN_ToUtf16LeBytes(const std::wstring& text)
{
    std::u16string units = PlatformWideToUtf16(text);
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::wstring iXGEN_FromUtf16LeBytes(const std::string& bytes)
{
    std::u16string units;
    units.reserve(bytes.size() / 2);
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return PlatformUtf16ToWide(units);
}
