#include "COMN/COMN_Codecs.h"

#include <cstdint>

namespace {

bool IsAscii85Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Stores the top `count` bytes of a group value, most significant first.
void StoreGroup(uint32_t value, int count, unsigned char* output, size_t capacity,
                size_t& bytesWritten, size_t& bytesRequired)
{
    for (int i = 0; i < count; ++i) {
        unsigned char b = static_cast<unsigned char>(value >> (24 - 8 * i));
        if (bytesRequired < capacity) {
            output[bytesRequired] = b;
            ++bytesWritten;
        }
        ++bytesRequired;
    }
}

// The value of five characters of the alphabet at text, a whole group
// without blanks or "z"; false for anything else (a NUL among them ends the
// test there), or for a value past 2^32 - 1, which the character loop then
// reads and reports.
bool WholeGroupAt(const char* text, uint32_t& group)
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i) {
        const char c = text[i];
        if (c < '!' || c > 'u') {
            return false;
        }
        value = value * 85 + static_cast<uint64_t>(c - '!');
    }
    if (value > 0xFFFFFFFFull) {
        return false;
    }
    group = static_cast<uint32_t>(value);
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

char* COMN_Ascii85Encode(const unsigned char* bytes, size_t byteCount, char* output,
                         size_t& outputLength, bool zeroGroup)
{
    char* out = output;
    size_t pos = 0;
    // Whole groups first (an id is four of them, and every catalogue call
    // about a file writes its id), their five digits straight in place.
    for (; pos + 4 <= byteCount; pos += 4) {
        uint32_t value = static_cast<uint32_t>(bytes[pos]) << 24 | static_cast<uint32_t>(bytes[pos + 1]) << 16 |
                         static_cast<uint32_t>(bytes[pos + 2]) << 8 | static_cast<uint32_t>(bytes[pos + 3]);
        if (value == 0 && zeroGroup) {
            *out++ = 'z';
            continue;
        }
        for (int i = 4; i >= 0; --i) {
            out[i] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        out += 5;
    }
    // The last, partial group.
    for (; pos < byteCount; pos += 4) {
        size_t n = byteCount - pos < 4 ? byteCount - pos : 4;
        uint32_t value = 0;
        for (size_t i = 0; i < 4; ++i) {
            value = (value << 8) | (i < n ? bytes[pos + i] : 0u);
        }
        if (n == 4 && value == 0 && zeroGroup) {
            *out++ = 'z';
            continue;
        }
        char digits[5];
        for (int i = 4; i >= 0; --i) {
            digits[i] = static_cast<char>('!' + value % 85);
            value /= 85;
        }
        for (size_t i = 0; i < n + 1; ++i) {
            *out++ = digits[i];
        }
    }
    *out = '\0';
    outputLength = static_cast<size_t>(out - output);
    return out;
}

bool COMN_Ascii85Decode(const char* text, unsigned char* output, size_t capacity,
                        size_t& bytesWritten, size_t& bytesRequired, size_t& charactersRead,
                        size_t& charactersReadToLastGroup)
{
    bytesWritten = bytesRequired = charactersRead = charactersReadToLastGroup = 0;
    uint64_t value = 0;
    int inGroup = 0;
    size_t groupStart = 0;
    // Whole groups first, five characters at a time (every id the catalogue
    // stores is four of them); the loop below takes over at the first group
    // that is not one, at its start.
    size_t i = 0;
    for (uint32_t group = 0; WholeGroupAt(text + i, group); i += 5) {
        StoreGroup(group, 4, output, capacity, bytesWritten, bytesRequired);
        charactersRead = charactersReadToLastGroup = i + 5;
    }
    for (; text[i] != '\0'; ++i) {
        char c = text[i];
        if (inGroup == 0) {
            groupStart = i;
        }
        charactersRead = i + 1;
        if (IsAscii85Blank(c)) {
            continue;
        }
        if (c == 'z') {
            if (inGroup != 0) {
                charactersRead = groupStart;
                return false;
            }
            StoreGroup(0, 4, output, capacity, bytesWritten, bytesRequired);
            charactersReadToLastGroup = charactersRead;
            continue;
        }
        if (c < '!' || c > 'u') {
            charactersRead = groupStart;
            return false;
        }
        value = value * 85 + static_cast<uint64_t>(c - '!');
        if (++inGroup == 5) {
            if (value > 0xFFFFFFFFull) {
                charactersRead = groupStart;
                return false;
            }
            StoreGroup(static_cast<uint32_t>(value), 4, output, capacity, bytesWritten, bytesRequired);
            charactersReadToLastGroup = charactersRead;
            value = 0;
            inGroup = 0;
        }
    }
    if (inGroup == 1) {
        charactersRead = groupStart;
        return false;
    }
    if (inGroup > 1) {
        // Complete the group as if filled up with "u".
        uint64_t power = 1;
        for (int i = inGroup; i < 5; ++i) {
            value *= 85;
            power *= 85;
        }
        value += power - 1;
        if (value > 0xFFFFFFFFull) {
            charactersRead = groupStart;
            return false;
        }
        StoreGroup(static_cast<uint32_t>(value), inGroup - 1, output, capacity, bytesWritten, bytesRequired);
        charactersReadToLastGroup = charactersRead;
    }
    return true;
}

void COMN_HexEncode(const unsigned char* bytes, size_t byteCount, char* output, bool upperCase)
{
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < byteCount; ++i) {
        *output++ = digits[bytes[i] >> 4];
        *output++ = digits[bytes[i] & 0x0F];
    }
    *output = '\0';
}

bool COMN_HexDecode(const char* text, unsigned char* output, size_t capacity, size_t& bytesWritten,
                    size_t& bytesRequired, size_t& digitsRead, size_t& digitsReadToLastByte)
{
    bytesWritten = bytesRequired = digitsRead = digitsReadToLastByte = 0;
    int high = -1;
    for (size_t i = 0; text[i] != '\0'; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0) {
            return false;
        }
        digitsRead = i + 1;
        if (high < 0) {
            high = d;
            continue;
        }
        if (bytesRequired < capacity) {
            output[bytesRequired] = static_cast<unsigned char>((high << 4) | d);
            ++bytesWritten;
        }
        ++bytesRequired;
        digitsReadToLastByte = digitsRead;
        high = -1;
    }
    if (high >= 0) {
        if (bytesRequired < capacity) {
            output[bytesRequired] = static_cast<unsigned char>(high << 4);
            ++bytesWritten;
        }
        ++bytesRequired;
        digitsReadToLastByte = digitsRead;
    }
    return true;
}
