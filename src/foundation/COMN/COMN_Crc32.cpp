#include "COMN/COMN_Crc32.h"

#include <isa-l/crc.h>
#include <zlib.h>

// ISA-L's crc32_gzip_refl, like zlib's crc32, takes and answers the finished
// value; the accumulator keeps the running (inverted) one. An empty piece
// is not handed on: its bytes may be null.
void COMN_Crc32::Update(const void* bytes, size_t length)
{
    if (length == 0) {
        return;
    }
    uint32_t crc = crc32_gzip_refl(~m_value, static_cast<const unsigned char*>(bytes), length);
    m_value = ~crc;
}

// The CRC of two pieces is crc32_combine of theirs, so the CRC of n zero
// bytes comes from those of 1, 2, 4 ... zero bytes (zlib's lengths are
// signed: at most 2^62 bytes a round).
void COMN_Crc32::UpdateZeros(uint64_t count)
{
    const uint64_t kMostPerRound = 1ull << 62;
    while (count > 0) {
        const uint64_t round = count < kMostPerRound ? count : kMostPerRound;
        static const Bytef kZero = 0;
        uLong power = crc32_z(0, &kZero, 1);
        uLong zeros = 0;
        for (uint64_t left = round, length = 1; left > 0; left >>= 1, length <<= 1) {
            if ((left & 1) != 0) {
                zeros = crc32_combine64(zeros, power, static_cast<z_off64_t>(length));
            }
            if (left > 1) {
                power = crc32_combine64(power, power, static_cast<z_off64_t>(length));
            }
        }
        m_value = ~static_cast<uint32_t>(crc32_combine64(~m_value, zeros, static_cast<z_off64_t>(round)));
        count -= round;
    }
}
