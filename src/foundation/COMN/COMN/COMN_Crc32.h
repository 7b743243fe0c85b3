#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-32 of ISO 3309 / IEEE 802.3 (zlib's and gzip's). Pieces given to
// Update one after another give the CRC of their concatenation.
class COMN_Crc32 {
public:
    COMN_Crc32() { Reset(); }
    void Reset() { m_value = 0xFFFFFFFFu; }
    void Update(const void* bytes, size_t length);
    // As Update with count zero bytes, in time that grows with the count's
    // bits, not with the count (a sparse file's holes).
    void UpdateZeros(uint64_t count);
    // The CRC so far; the accumulator keeps running.
    uint32_t GetValue() const { return ~m_value; }

private:
    uint32_t m_value;
};
