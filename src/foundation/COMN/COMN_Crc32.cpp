#include "COMN/COMN_Crc32.h"

#include <zlib.h>

// zlib's crc32 takes and answers the finished value; the accumulator keeps
// the running (inverted) one. zlib answers its start value for a null
// buffer, so an empty piece is not handed to it.
void COMN_Crc32::Update(const void* bytes, size_t length)
{
    if (length == 0) {
        return;
    }
    uLong crc = crc32_z(~m_value, static_cast<const Bytef*>(bytes), length);
    m_value = ~static_cast<uint32_t>(crc);
}
