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

template <typename T>
T Parse(const std::string& text, std::string_view column)
{
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        Refuse(L"The column " + Wide(column) + L" does not hold a whole number.");
    }
    return value;
}

}  // namespace

DBIF_DBCursor::DBIF_DBCursor() = default;
DBIF_DBCursor::DBIF_DBCursor(std::unique_ptr<iDBIF_CursorImpl> impl) : m_impl(std::move(impl)) {}
DBIF_DBCursor::~DBIF_DBCursor() = default;
DBIF_DBCursor::DBIF_DBCursor(DBIF_DBCursor&&) noexcept = default;
DBIF_DBCursor& DBIF_DBCursor::operator=(DBIF_DBCursor&&) noexcept = default;

void DBIF_DBCursor::Attach(DBIF_DBCursor&& cursor) { m_impl = std::move(cursor.m_impl); }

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

bool DBIF_DBCursor::IsNull(std::string_view column) const { return m_impl->IsNull(Index(column)); }

std::string DBIF_DBCursor::GetText(std::string_view column) const
{
    const int index = Index(column);
    return m_impl->IsNull(index) ? std::string() : m_impl->Text(index);
}

int64_t DBIF_DBCursor::GetInteger(std::string_view column) const
{
    const int index = Index(column);
    return m_impl->IsNull(index) ? 0 : Parse<int64_t>(m_impl->Text(index), column);
}

uint64_t DBIF_DBCursor::GetUnsigned(std::string_view column) const
{
    const int index = Index(column);
    return m_impl->IsNull(index) ? 0 : Parse<uint64_t>(m_impl->Text(index), column);
}

std::tm DBIF_DBCursor::GetTime(std::string_view column) const
{
    std::tm time{};
    const int index = Index(column);
    if (m_impl->IsNull(index)) {
        return time;
    }
    std::string text = m_impl->Text(index);
    int fields = std::sscanf(text.c_str(), "%d-%d-%d%*c%d:%d:%d", &time.tm_year, &time.tm_mon, &time.tm_mday,
                             &time.tm_hour, &time.tm_min, &time.tm_sec);
    if (fields != 3 && fields != 6) {
        Refuse(L"The column " + Wide(column) + L" does not hold a date.");
    }
    time.tm_year -= 1900;
    time.tm_mon -= 1;
    time.tm_isdst = -1;
    return time;
}
