#include "COMN/COMN_Guid.h"

#include <cstring>

#include "COMN/COMN_Codecs.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_new.h"
#include "rpc/Rpc.h"
#include "win32/Win32CodePage.h"

namespace {

void SetBytes(GUID& guid, const unsigned char* bytes) { std::memcpy(&guid, bytes, 16); }

// The narrow form of a UTF-16LE text of `units` units.
std::string NarrowFromUtf16(const unsigned char* bytes, size_t units)
{
    std::u16string wide;
    for (size_t i = 0; i < units; ++i) {
        wide += static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    return PlatformWideToUtf8(PlatformUtf16ToWide(wide));
}

}  // namespace

COMN_Guid::COMN_Guid(int mode) : GUID{}
{
    if (mode == kCreate) {
        UuidCreate(this);
    }
}

COMN_Guid::COMN_Guid(const COMN_Guid& other) : GUID(other) {}

COMN_Guid::COMN_Guid(const GUID& guid) : GUID(guid) {}

COMN_Guid::COMN_Guid(const char* text) : GUID{}
{
    if (!FromString(text)) {
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Invalid GUID string.", L"COMN_Guid", 112);
    }
}

COMN_Guid::COMN_Guid(const std::wstring& text) : GUID{}
{
    if (!FromString(PlatformWideToUtf8(text).c_str())) {
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Invalid GUID string.", L"COMN_Guid", 125);
    }
}

COMN_Guid::COMN_Guid(const void* bytes, size_t length) : GUID{}
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (length == 16) {
        SetBytes(*this, p);
    } else if (length == 40 || length == 64 || length == 72) {
        std::string narrow = NarrowFromUtf16(p, length / 2);
        if (!FromString(narrow.c_str())) {
            throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Invalid wide GUID string.", L"COMN_Guid", 150);
        }
    } else {
        // A narrow text: read at most `length` bytes, up to its NUL, so that
        // a buffer without a NUL is never read past its end.
        std::string narrow(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
        if (!FromString(narrow.c_str())) {
            throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Invalid GUID string.", L"COMN_Guid", 161);
        }
    }
}

COMN_Guid& COMN_Guid::operator=(const COMN_Guid& other)
{
    if (this != &other) {
        std::memcpy(static_cast<GUID*>(this), static_cast<const GUID*>(&other), 16);
    }
    return *this;
}

COMN_Guid::~COMN_Guid() = default;

bool COMN_Guid::operator==(const COMN_Guid& other) const { return std::memcmp(Bytes(), other.Bytes(), 16) == 0; }

bool COMN_Guid::operator<(const COMN_Guid& other) const
{
    if (Data1 != other.Data1) return Data1 < other.Data1;
    if (Data2 != other.Data2) return Data2 < other.Data2;
    if (Data3 != other.Data3) return Data3 < other.Data3;
    return std::memcmp(Data4, other.Data4, 8) < 0;
}

void COMN_Guid::GetGuid(GUID& out) const { std::memcpy(&out, Bytes(), 16); }

bool COMN_Guid::IsNull() const
{
    static const unsigned char zero[16] = {};
    return std::memcmp(Bytes(), zero, 16) == 0;
}

std::string COMN_Guid::ToAscii85String() const
{
    char text[21];
    size_t length = 0;
    COMN_Ascii85Encode(Bytes(), 16, text, length, false);
    return std::string(text, length);
}

RWCString COMN_Guid::ToAscii85RWCString() const { return RWCString(ToAscii85String()); }

RWWString COMN_Guid::ToAscii85RWWString() const
{
    return RWWString(ToAscii85String().c_str(), RWWString::ascii);
}

std::wstring COMN_Guid::ToAscii85WString() const
{
    std::string narrow = ToAscii85String();
    wchar_t* buffer = new ("COMN_Guid", 316) wchar_t[narrow.size() + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, narrow.c_str(), -1, buffer, static_cast<int>(narrow.size() + 1));
    if (n == 0) {
        delete[] buffer;
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"MultiByteToWideChar failed.", L"COMN_Guid", 323);
    }
    std::wstring result(buffer);
    delete[] buffer;
    return result;
}

std::string COMN_Guid::ToHexString() const
{
    char text[33];
    COMN_HexEncode(Bytes(), 16, text, false);
    return std::string(text, 32);
}

std::string COMN_Guid::ToUuidString() const
{
    RPC_CSTR text = nullptr;
    if (UuidToStringA(this, &text) != RPC_S_OK) {
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"UuidToStringA failed.", L"COMN_Guid", 480);
    }
    std::string result(reinterpret_cast<const char*>(text));
    RpcStringFreeA(&text);
    return result;
}

std::wstring COMN_Guid::ToUuidWString() const
{
    RPC_WSTR text = nullptr;
    if (UuidToStringW(this, &text) != RPC_S_OK) {
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"UuidToStringW failed.", L"COMN_Guid", 503);
    }
    std::wstring result(text);
    RpcStringFreeW(&text);
    return result;
}

bool COMN_Guid::FromUuidString(const std::string& text)
{
    UUID parsed;
    if (UuidFromStringA(reinterpret_cast<RPC_CSTR>(const_cast<char*>(text.c_str())), &parsed) != RPC_S_OK) {
        return false;
    }
    *static_cast<GUID*>(this) = parsed;
    return true;
}

bool COMN_Guid::FromString(const char* text)
{
    const char* t = text ? text : "";
    size_t length = std::strlen(t);
    unsigned char bytes[16];
    size_t written = 0, required = 0, read = 0, readToLast = 0;
    switch (length) {
    case 36:
        return FromUuidString(t);
    case 20:
        if (!COMN_Ascii85Decode(t, bytes, 16, written, required, read, readToLast) || written != 16 ||
            required != 16) {
            return false;
        }
        break;
    case 32:
        if (!COMN_HexDecode(t, bytes, 16, written, required, read, readToLast) || written != 16 ||
            required != 16) {
            return false;
        }
        break;
    default: {
        std::wstring message = L"Invalid length string for creating a GUID. String value = ";
        message += PlatformUtf8ToWide(t);
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, message.c_str(), L"COMN_Guid", 466);
    }
    }
    SetBytes(*this, bytes);
    return true;
}
