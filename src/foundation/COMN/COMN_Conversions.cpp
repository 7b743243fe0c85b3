#include "COMN/COMN_Conversions.h"

RWCString COMN_ToAscii(const RWWString& text) { return text.toAscii(); }

bool COMN_UInt64ToDWord(uint64_t value, uint32_t& out)
{
    if ((value >> 32) == 0 && static_cast<uint32_t>(value) < 0xFFFFFFFFu) {
        out = static_cast<uint32_t>(value);
        return true;
    }
    out = 0xFFFFFFFFu;
    return false;
}

uint64_t COMN_MakeInt64(uint32_t high, uint32_t low) { return (static_cast<uint64_t>(high) << 32) | low; }
