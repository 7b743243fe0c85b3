#pragma once
// An unsigned 64-bit number as the catalogue keeps it: an exact decimal
// (NUMERIC(20) on PostgreSQL, decimal text on SQLite; never a float).
#include <cstdint>
#include <string>

class DBIF_UInt64Decimal {
public:
    explicit DBIF_UInt64Decimal(uint64_t value = 0) : m_value(value) {}
    DBIF_UInt64Decimal(unsigned long high, unsigned long low)
        : m_value((static_cast<uint64_t>(high) << 32) | (low & 0xFFFFFFFFu))
    {
    }
    void Set(const uint64_t& value) { m_value = value; }
    uint64_t ToUInt64() const { return m_value; }
    std::string AsText() const { return std::to_string(m_value); }

private:
    uint64_t m_value;
};
