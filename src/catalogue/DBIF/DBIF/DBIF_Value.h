#pragma once
// One parameter value of a stored procedure: null, a signed or unsigned
// integer, a floating-point number, UTF-8 text or a date-time (calendar
// fields, no zone).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class DBIF_Value {
public:
    DBIF_Value() = default;
    DBIF_Value(int64_t value) : m_value(value) {}
    DBIF_Value(int value) : m_value(static_cast<int64_t>(value)) {}
    DBIF_Value(uint64_t value) : m_value(value) {}
    DBIF_Value(unsigned value) : m_value(static_cast<uint64_t>(value)) {}
    DBIF_Value(double value) : m_value(value) {}
    DBIF_Value(const std::string& text) : m_value(text) {}
    // Takes the text over (a caller's temporary is not copied again).
    DBIF_Value(std::string&& text) : m_value(std::move(text)) {}
    DBIF_Value(const char* text) : m_value(std::string(text)) {}
    DBIF_Value(const std::tm& time) : m_value(time) {}

    // Makes the value an empty text and answers it, for the caller to fill:
    // a text it held keeps its room (no allocation for a text that fits).
    std::string& EmptyText();
    // Makes the value the UTF-8 of the wide text up to its first NUL (no
    // other character has a zero byte in UTF-8), written into its room.
    void SetUtf8(const std::wstring& wide);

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

// The values of one statement, read where they lie and never copied: a
// vector of values, a braced list of values, or a braced list of values
// held elsewhere (a procedure body passes its parameters so, by
// reference). A braced list lives until the end of the full expression
// that names it, as long as the call it is passed to.
class DBIF_ValueList {
public:
    using References = std::initializer_list<std::reference_wrapper<const DBIF_Value>>;

    DBIF_ValueList() = default;
    DBIF_ValueList(const std::vector<DBIF_Value>& values) : m_values(values.data()), m_size(values.size()) {}
    // The list's values are read during the call only: that they outlive
    // the constructor is the point, not a slip.
    DBIF_ValueList(std::initializer_list<DBIF_Value> values) : m_values(std::data(values)), m_size(values.size()) {}
    DBIF_ValueList(References values) : m_references(std::data(values)), m_size(values.size()) {}

    size_t size() const { return m_size; }
    const DBIF_Value& operator[](size_t index) const
    {
        return m_references != nullptr ? m_references[index].get() : m_values[index];
    }

private:
    const DBIF_Value* m_values = nullptr;
    const std::reference_wrapper<const DBIF_Value>* m_references = nullptr;
    size_t m_size = 0;
};
