/*
 * Turns UUIDs into text and back, and makes new random ones. Both FromString calls share one
 * parser, which fills the caller's UUID only after the whole text has passed. Both ToString calls
 * share one formatter working in a stack buffer, then hand out a malloc copy that belongs to the
 * caller until the matching RpcStringFree call releases it.
 */
#include "rpc/Rpc.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the full character value, so a wide character above 0xFF cannot be cut down to something
// that looks like a digit; -1 marks a non-digit.
int HexValue(unsigned c)
{
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// Parses the 36-character form; the characters come as unsigned values so
// that narrow and wide texts share the parser.
template <typename Char>
RPC_STATUS Parse(const Char* text, UUID* uuid)
{
    if (uuid == nullptr) {
        return RPC_S_INVALID_STRING_UUID;
    }
    if (text == nullptr) {
        return UuidCreateNil(uuid);
    }
    // Needs no initial value: the first digit of each pair assigns the whole byte, the second ORs
    // in the low half. "4b" gives 0x40, then 0x4B.
    unsigned char bytes[16];
    int nibbles = 0;
    // Stops at an early NUL, so nothing beyond a short text is read, and text[36] below is reached
    // only when 36 characters exist.
    for (int i = 0; i < 36; ++i) {
        unsigned c = static_cast<unsigned>(text[i]);
        if (c == 0) {
            return RPC_S_INVALID_STRING_UUID;
        }
        // With these four places set aside for dashes, 32 digits remain, which fill the 16 bytes
        // exactly.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return RPC_S_INVALID_STRING_UUID;
            continue;
        }
        int v = HexValue(c);
        if (v < 0) return RPC_S_INVALID_STRING_UUID;
        if (nibbles % 2 == 0) bytes[nibbles / 2] = static_cast<unsigned char>(v << 4);
        else bytes[nibbles / 2] |= static_cast<unsigned char>(v);
        ++nibbles;
    }
    // Anything after the 36th character, even a blank, makes the text invalid.
    if (text[36] != 0) {
        return RPC_S_INVALID_STRING_UUID;
    }
    // The text shows Data1..Data3 as numbers (big-endian digits).
    uuid->Data1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    uuid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    uuid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
    std::memcpy(uuid->Data4, bytes + 8, 8);
    return RPC_S_OK;
}

// The value's last `digits` hex digits, lower case, at out; answers the
// place after them.
char* PutHex(char* out, unsigned long value, int digits)
{
    static const char kDigits[] = "0123456789abcdef";
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = kDigits[value & 0xF];
        value >>= 4;
    }
    return out + digits;
}

// The 36-character form and its end (a format of printf's cost some 5,500
// instructions a text, which a call log of every file's id paid).
void Format(const UUID* u, char out[37])
{
    char* at = PutHex(out, u->Data1, 8);
    *at++ = '-';
    at = PutHex(at, u->Data2, 4);
    *at++ = '-';
    at = PutHex(at, u->Data3, 4);
    *at++ = '-';
    for (int i = 0; i < 8; ++i) {
        // The fourth dash falls after the first two bytes of Data4, giving groups of 8, 4, 4, 4
        // and 12 digits: 36 characters and the NUL.
        if (i == 2) *at++ = '-';
        at = PutHex(at, u->Data4[i], 2);
    }
    *at = '\0';
}

}  // namespace

RPC_STATUS UuidCreate(UUID* uuid)
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from what it has. The UUID is written only once all 16 bytes are there.
        ssize_t n = ::getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return RPC_S_UUID_NO_ADDRESS;
        }
        got += static_cast<size_t>(n);
    }
    std::memcpy(uuid, bytes, 16);
    // Only the top four bits change: 0xABCD becomes 0x4BCD.
    uuid->Data3 = static_cast<uint16_t>((uuid->Data3 & 0x0FFF) | 0x4000);  // version 4
    // Sets the top two bits to binary 10 and keeps the other six random: 0xFF becomes 0xBF.
    uuid->Data4[0] = static_cast<uint8_t>((uuid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return RPC_S_OK;
}

RPC_STATUS UuidCreateNil(UUID* uuid)
{
    std::memset(uuid, 0, sizeof(UUID));
    return RPC_S_OK;
}

RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* string)
{
    if (uuid == nullptr || string == nullptr) {
        return RPC_S_INVALID_STRING_UUID;
    }
    char text[37];
    Format(uuid, text);
    auto* copy = static_cast<unsigned char*>(std::malloc(37));
    if (copy == nullptr) {
        return RPC_S_OUT_OF_MEMORY;
    }
    std::memcpy(copy, text, 37);
    *string = copy;
    return RPC_S_OK;
}

RPC_STATUS UuidToStringW(const UUID* uuid, RPC_WSTR* string)
{
    if (uuid == nullptr || string == nullptr) {
        return RPC_S_INVALID_STRING_UUID;
    }
    char text[37];
    Format(uuid, text);
    auto* copy = static_cast<wchar_t*>(std::malloc(37 * sizeof(wchar_t)));
    if (copy == nullptr) {
        return RPC_S_OUT_OF_MEMORY;
    }
    for (int i = 0; i < 37; ++i) {
        copy[i] = static_cast<wchar_t>(text[i]);
    }
    *string = copy;
    return RPC_S_OK;
}

RPC_STATUS UuidFromStringA(RPC_CSTR string, UUID* uuid) { return Parse(string, uuid); }

RPC_STATUS UuidFromStringW(RPC_WSTR string, UUID* uuid) { return Parse(string, uuid); }

RPC_STATUS RpcStringFreeA(RPC_CSTR* string)
{
    // Nulling the caller's pointer makes a second call harmless, since free accepts null.
    if (string) {
        std::free(*string);
        *string = nullptr;
    }
    return RPC_S_OK;
}

RPC_STATUS RpcStringFreeW(RPC_WSTR* string)
{
    if (string) {
        std::free(*string);
        *string = nullptr;
    }
    return RPC_S_OK;
}
