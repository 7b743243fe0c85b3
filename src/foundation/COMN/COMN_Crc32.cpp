#include "COMN/COMN_Crc32.h"

namespace {

struct Crc32Table {
    uint32_t entries[256];
    Crc32Table()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int k = 0; k < 8; ++k) {
                v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
            }
            entries[i] = v;
        }
    }
};

const Crc32Table& Table()
{
    static const Crc32Table table;
    return table;
}

// Built during static initialisation, before any module code runs.
[[maybe_unused]] const Crc32Table& g_tableAtStart = Table();

}  // namespace

void COMN_Crc32::Update(const void* bytes, size_t length)
{
    const uint32_t* table = Table().entries;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t v = m_value;
    for (size_t i = 0; i < length; ++i) {
        v = table[(v ^ p[i]) & 0xFF] ^ (v >> 8);
    }
    m_value = v;
}
