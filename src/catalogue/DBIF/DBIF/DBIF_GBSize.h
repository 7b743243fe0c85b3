#pragma once
// A byte count of at most 62 bits, stored as whole gibibytes (GB) and the
// remainder below one gibibyte. Values with either of the two top bits set,
// and remainders of 2^30 or more, throw COMN_UnrecoverableException COMN_MSG_SIZE_OUT_OF_RANGE.
#include <cstdint>

class DBIF_GBSize {
public:
    explicit DBIF_GBSize(uint64_t value = 0);
    DBIF_GBSize(unsigned long gb, unsigned long remainder);

    void Set(uint64_t value);
    void SetGB(unsigned long gb);
    void SetRemainder(unsigned long remainder);
    unsigned long GetGB() const { return static_cast<unsigned long>(m_value >> 30); }
    unsigned long GetRemainder() const { return static_cast<unsigned long>(m_value & kRemainderMask); }
    uint64_t GetValue() const { return m_value; }

    static constexpr uint64_t kRemainderMask = (uint64_t(1) << 30) - 1;

private:
    static uint64_t Checked(uint64_t value);

    uint64_t m_value;
};
