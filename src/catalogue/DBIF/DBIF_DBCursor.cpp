/*
 * Reads the rows of a query, by column name or by index, and converts their values to text, whole
 * numbers and dates. The named getters look the index up through Index, which throws for an
 * unknown column, and then call the matching At method. Those methods use the cursor
 * implementation without checking it, so they need an attached cursor and a valid index. A null
 * column reads as empty text, zero or a zeroed time, and only IsNull tells it from a real value.
 */
#include "DBIF/DBIF_DBCursor.h"

#include <charconv>
#include <cstdio>

#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_CursorImpl.h"

namespace {

[[noreturn]] void Refuse(const std::wstring& text)
{
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext, 0);
}

std::wstring Wide(std::string_view column) { return std::wstring(column.begin(), column.end()); }

[[noreturn]] void RefuseNumber(std::string_view column)
{
    Refuse(L"The column " + Wide(column) + L" does not hold a whole number.");
}

template <typename T>
T Parse(std::string_view text, std::string_view column)
{
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end is checked too: "12a"
    // reads 12 and is refused. Leading spaces, a plus sign and numbers too large for T are refused
    // as well, and so is a minus sign when T is unsigned.
    if (error != std::errc() || end != text.data() + text.size()) {
        RefuseNumber(column);
    }
    return value;
}

// "YYYY-MM-DD?HH:MM:SS" with every digit in place and a separator that is
// no digit: the fields as the general reading finds them, without it.
bool ReadPlainDateTime(std::string_view text, std::tm& time)
{
    constexpr std::string_view kShape = "0000-00-00 00:00:00";
    if (text.size() != kShape.size()) {
        return false;
    }
    for (size_t i = 0; i < kShape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        // Position 10 is the separator, where any non-digit will do: "2024-03-09T08:05:00" passes
        // as well as the form with a space. The whole shape is checked before a field is written,
        // so a refusal leaves time untouched.
        if (kShape[i] == '0' ? !digit : (i == 10 ? digit : text[i] != kShape[i])) {
            return false;
        }
    }
    const auto number = [text](size_t at, size_t digits) {
        int value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // Fields hold the calendar numbers as written; TimeAt shifts them to the tm ranges for both
    // ways of reading.
    time.tm_year = number(0, 4);
    time.tm_mon = number(5, 2);
    time.tm_mday = number(8, 2);
    time.tm_hour = number(11, 2);
    time.tm_min = number(14, 2);
    time.tm_sec = number(17, 2);
    return true;
}

}  // namespace

DBIF_DBCursor::DBIF_DBCursor() = default;
DBIF_DBCursor::DBIF_DBCursor(std::unique_ptr<iDBIF_CursorImpl> impl) : m_impl(std::move(impl)) {}
DBIF_DBCursor::~DBIF_DBCursor() = default;
DBIF_DBCursor::DBIF_DBCursor(DBIF_DBCursor&&) noexcept = default;
DBIF_DBCursor& DBIF_DBCursor::operator=(DBIF_DBCursor&&) noexcept = default;

void DBIF_DBCursor::Attach(DBIF_DBCursor&& cursor) { m_impl = std::move(cursor.m_impl); }

// False both at the end of the rows and on a cursor with nothing attached, so a fetch loop over an
// empty cursor simply does not run.
bool DBIF_DBCursor::Fetch() { return m_impl != nullptr && m_impl->Fetch(); }

bool DBIF_DBCursor::HasColumn(std::string_view column) const
{
    return m_impl != nullptr && m_impl->Column(column) >= 0;
}

int DBIF_DBCursor::Index(std::string_view column) const
{
    const int index = m_impl != nullptr ? m_impl->Column(column) : -1;
    if (index < 0) {
        Refuse(L"The query has no column " + Wide(column) + L".");
    }
    return index;
}

bool DBIF_DBCursor::IsNull(std::string_view column) const { return IsNullAt(Index(column)); }
std::string DBIF_DBCursor::GetText(std::string_view column) const { return std::string(TextAt(Index(column))); }
int64_t DBIF_DBCursor::GetInteger(std::string_view column) const { return IntegerAt(Index(column)); }
uint64_t DBIF_DBCursor::GetUnsigned(std::string_view column) const { return UnsignedAt(Index(column)); }
std::tm DBIF_DBCursor::GetTime(std::string_view column) const { return TimeAt(Index(column)); }

bool DBIF_DBCursor::IsNullAt(int index) const { return m_impl->IsNull(index); }

std::string_view DBIF_DBCursor::TextAt(int index) const
{
    std::string_view text;
    return m_impl->ValueText(index, text) ? text : std::string_view();
}

int64_t DBIF_DBCursor::IntegerAt(int index) const
{
    int64_t value = 0;
    // Takes the number directly when the implementation has it as an integer; otherwise the text
    // is parsed, and a null gives 0.
    if (m_impl->Integer(index, value)) {
        return value;
    }
    std::string_view text;
    return m_impl->ValueText(index, text) ? Parse<int64_t>(text, m_impl->Name(index)) : 0;
}

uint64_t DBIF_DBCursor::UnsignedAt(int index) const
{
    int64_t value = 0;
    if (m_impl->Integer(index, value)) {
        // The cast would wrap a negative number round: -1 would become 18446744073709551615.
        if (value < 0) {
            RefuseNumber(m_impl->Name(index));
        }
        return static_cast<uint64_t>(value);
    }
    std::string_view text;
    return m_impl->ValueText(index, text) ? Parse<uint64_t>(text, m_impl->Name(index)) : 0;
}

std::tm DBIF_DBCursor::TimeAt(int index) const
{
    std::tm time{};
    std::string_view text;
    if (!m_impl->ValueText(index, text)) {
        return time;
    }
    if (!ReadPlainDateTime(text, time)) {
        // sscanf needs a closing NUL, which a string_view does not promise.
        const std::string copy(text);
        const int fields = std::sscanf(copy.c_str(), "%d-%d-%d%*c%d:%d:%d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                                       &time.tm_hour, &time.tm_min, &time.tm_sec);
        // Three fields are a date alone, whose time stays 00:00:00, and six are a full date-time;
        // a time broken off part-way is refused. The skipped separator is not counted. Text after
        // the seconds, such as a fraction, is ignored.
        if (fields != 3 && fields != 6) {
            Refuse(L"The column " + Wide(m_impl->Name(index)) + L" does not hold a date.");
        }
    }
    // tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2.
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    // A negative value leaves it to mktime to find out whether summer time applies.
    time.tm_isdst = -1;
    return time;
}
