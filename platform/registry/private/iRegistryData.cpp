/*
 * Converts value data between WCHAR text in memory and the UTF-16LE bytes that are stored.
 * ToStored and FromStored hand string types to the two text converters and copy other types
 * unchanged. InterfaceSize follows the same pairing rule as Utf16BytesToWide, so the two must
 * change together: it predicts the size that FromStored will return.
 */
#include "private/iRegistryData.h"

#include <cstring>

#include "registry/Registry.h"

namespace registry_data {

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

std::string WideToUtf16Bytes(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size() * 2);
    auto unit = [&bytes](uint32_t u) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>((u >> 8) & 0xFF));
    };
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        // Above the last code point nothing can be written as UTF-16, so U+FFFD takes its place; a
        // lone surrogate value goes through the last branch as it is.
        if (cp > 0x10FFFF) {
            unit(0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits give 0xD83D and the lower ten 0xDE00.
            cp -= 0x10000;
            unit(0xD800 + (cp >> 10));
            unit(0xDC00 + (cp & 0x3FF));
        } else {
            unit(cp);
        }
    }
    return bytes;
}

std::wstring Utf16BytesToWide(const std::string& bytes)
{
    std::wstring text;
    size_t units = bytes.size() / 2;
    text.reserve(units);
    auto unitAt = [&bytes](size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8);
    };
    for (size_t i = 0; i < units; ++i) {
        uint32_t u = unitAt(i);
        // A high surrogate at the very end, or before a unit that is no low one, falls through and
        // is kept as a single character.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units) {
            uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low < 0xE000) {
                text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                ++i;
                continue;
            }
        }
        text.push_back(static_cast<wchar_t>(u));
    }
    return text;
}

bool ToStored(DWORD type, const BYTE* data, DWORD size, std::string& stored)
{
    if (!IsStringType(type)) {
        stored.assign(reinterpret_cast<const char*>(data), size);
        return true;
    }
    if (size % sizeof(WCHAR) != 0) {
        return false;
    }
    std::wstring text(size / sizeof(WCHAR), L'\0');
    // memcpy must not get a null pointer even for zero bytes, so empty data skips the copy.
    if (size != 0) {
        std::memcpy(text.data(), data, size);
    }
    stored = WideToUtf16Bytes(text);
    return true;
}

std::string FromStored(DWORD type, const std::string& stored)
{
    if (!IsStringType(type)) {
        return stored;
    }
    std::wstring text = Utf16BytesToWide(stored);
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(WCHAR));
}

uint64_t InterfaceSize(DWORD type, const void* stored, size_t size)
{
    if (!IsStringType(type)) {
        return size;
    }
    const auto* bytes = static_cast<const unsigned char*>(stored);
    size_t units = size / 2;
    uint64_t characters = units;
    // A pair is one WCHAR: the three units of an "A" and a pair count as 2, or 8 bytes with a
    // WCHAR of 4.
    for (size_t i = 0; i + 1 < units; ++i) {
        uint32_t unit = bytes[2 * i] | (bytes[2 * i + 1] << 8);
        uint32_t next = bytes[2 * i + 2] | (bytes[2 * i + 3] << 8);
        if (unit >= 0xD800 && unit < 0xDC00 && next >= 0xDC00 && next < 0xE000) {
            --characters;
            ++i;
        }
    }
    return characters * sizeof(WCHAR);
}

}  // namespace registry_data
