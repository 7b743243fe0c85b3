#pragma once
// Header bytes a reader owes its caller: a header read from the object's
// stream, or one it makes for a synthesised named stream. They are handed
// over in as many pieces as the caller's room asks for.
#include <cstdint>
#include <string>

#include "FLSY/FLSY_BackupRead.h"

class iFLSY_PendingBytes {
public:
    // Copies the bytes (at most FLSY_BackupRead::kLargestHeader).
    void Set(const BYTE* bytes, DWORD count);
    // The header of a named stream (id 4, attributes 0) with its UTF-16LE
    // name. The Macintosh stream names fit easily.
    void SetNamedStream(uint64_t size, const std::wstring& name);
    // Copies what fits into out; answers the bytes copied.
    DWORD HandOver(BYTE* out, DWORD room);
    bool Empty() const { return m_at == m_count; }
    void Clear() { m_at = m_count = 0; }
    // The whole header (20 bytes and the name).
    const BYTE* Header() const { return m_bytes; }

private:
    BYTE m_bytes[FLSY_BackupRead::kLargestHeader] = {};
    DWORD m_count = 0;
    DWORD m_at = 0;
};
