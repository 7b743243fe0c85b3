#include "DBIF/DBIF_GBSize.h"

#include <string>

#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"

namespace {

const wchar_t kFile[] = L"DBIF_GBSize";

}  // namespace

DBIF_GBSize::DBIF_GBSize(uint64_t value) : m_value(Checked(value)) {}

DBIF_GBSize::DBIF_GBSize(unsigned long gb, unsigned long remainder) : m_value(0)
{
    SetGB(gb);
    SetRemainder(remainder);
}

uint64_t DBIF_GBSize::Checked(uint64_t value)
{
    if ((value >> 62) != 0) {
        std::wstring text = L" value " + std::to_wstring(value) + L" at least one of the two most significant bits are set.";
        throw COMN_UnrecoverableException(COMN_MSG_SIZE_OUT_OF_RANGE, text.c_str(), kFile, __LINE__);
    }
    return value;
}

void DBIF_GBSize::Set(uint64_t value) { m_value = Checked(value); }

void DBIF_GBSize::SetGB(unsigned long gb)
{
    m_value = Checked((static_cast<uint64_t>(gb) << 30) | (m_value & kRemainderMask));
}

void DBIF_GBSize::SetRemainder(unsigned long remainder)
{
    if ((remainder & ~kRemainderMask) != 0) {
        std::wstring text = L" value " + std::to_wstring(remainder) + L" >=1GB";
        throw COMN_UnrecoverableException(COMN_MSG_SIZE_OUT_OF_RANGE, text.c_str(), kFile, __LINE__);
    }
    m_value = (m_value & ~kRemainderMask) | remainder;
}
