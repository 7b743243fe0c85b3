#pragma once
// One parameter value of a stored procedure: null, a signed or unsigned
// integer, a floating-point number, UTF-8 text or a date-time (calendar
// fields, no zone).
#include <cstdint>
#include <ctime>
#include <string>
#include <variant>

class DBIF_Value {
public:
    DBIF_Value() = default;
    DBIF_Value(int64_t value) : m_value(value) {}
    DBIF_Value(int value) : m_value(static_cast<int64_t>(value)) {}
    DBIF_Value(uint64_t value) : m_value(value) {}
    DBIF_Value(unsigned value) : m_value(static_cast<uint64_t>(value)) {}
    DBIF_Value(double value) : m_value(value) {}
    DBIF_Value(const std::string& text) : m_value(text) {}
    DBIF_Value(const char* text) : m_value(std::string(text)) {}
    DBIF_Value(const std::tm& time) : m_value(time) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(m_value); }
    bool IsTime() const { return std::holds_alternative<std::tm>(m_value); }
    bool IsDouble() const { return std::holds_alternative<double>(m_value); }
    // A signed integer, or an unsigned one that fits in 63 bits.
    bool IsInteger() const;
    // Conversions between the integer kinds and decimal text; a value that
    // does not convert throws DBIF_UnRecoverableDBException (DBIF_MSG_VALUE_OUT_OF_RANGE).
    int64_t AsInteger() const;
    uint64_t AsUnsigned() const;
    // Numbers as decimal text (a floating-point number with the digits that
    // read back to the same value); null as "".
    std::string AsText() const;
    // The text itself when the value is text, else null.
    const std::string* TextIf() const { return std::get_if<std::string>(&m_value); }
    // A floating-point number, or an integer or text converted to one.
    double AsDouble() const;
    std::tm AsTime() const;

private:
    std::variant<std::monostate, int64_t, uint64_t, double, std::string, std::tm> m_value;
};
