#pragma once
// The system's 16-byte identifier. Its bytes in memory are Data1, Data2 and
// Data3 little-endian, then Data4; the ASCII85 and hex forms use these bytes
// in memory order.
#include <string>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class COMN_Guid : public GUID {
public:
    enum { kNull = 0, kCreate = 1 };

    // Mode 1 creates a new GUID; any other mode gives the null GUID.
    explicit COMN_Guid(int mode = kNull);
    COMN_Guid(const COMN_Guid& other);
    COMN_Guid(const GUID& guid);
    explicit COMN_Guid(const char* text);
    explicit COMN_Guid(const std::wstring& text);
    // 16 bytes are the GUID; 40, 64 or 72 bytes a wide text of 20, 32 or 36
    // UTF-16 units; anything else a NUL-terminated narrow text.
    COMN_Guid(const void* bytes, size_t length);
    COMN_Guid& operator=(const COMN_Guid& other);
    ~COMN_Guid();

    bool operator==(const COMN_Guid& other) const;
    bool operator!=(const COMN_Guid& other) const { return !(*this == other); }
    bool operator<(const COMN_Guid& other) const;

    void GetGuid(GUID& out) const;
    bool IsNull() const;

    std::string ToAscii85String() const;
    RWCString ToAscii85RWCString() const;
    RWWString ToAscii85RWWString() const;
    std::wstring ToAscii85WString() const;
    std::string ToHexString() const;
    std::string ToUuidString() const;
    std::wstring ToUuidWString() const;

    // Parses 36 (UUID), 20 (ASCII85) or 32 (hex) characters; false leaves
    // the GUID unchanged; any other length throws COMN_Exception COMN_MSG_GENERAL_ERROR.
    bool FromString(const char* text);
    bool FromUuidString(const std::string& text);

    const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(static_cast<const GUID*>(this)); }
};
