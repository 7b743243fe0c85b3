#include "DBIF/DBIF_Selector.h"

#include <cctype>
#include <cstdio>
#include <memory>

#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_TableFactory.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_CursorImpl.h"

namespace {

const std::string& PlainName(const std::string& name)
{
    bool good = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name) {
        good = good && (std::isalnum(c) || c == '_');
    }
    if (!good) {
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, L"A table or column name is not a plain name.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    return name;
}

// A value as the text both backends read for its column type.
std::unique_ptr<std::string> Parameter(const DBIF_Value& value)
{
    if (value.IsNull()) {
        return nullptr;
    }
    try {
        std::tm time = value.AsTime();
        char text[80];
        std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                      time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
        return std::make_unique<std::string>(text);
    } catch (const DBIF_DBException&) {
        return std::make_unique<std::string>(value.AsText());
    }
}

}  // namespace

DBIF_Selector::DBIF_Selector(const DBIF_Table& table) : m_table(PlainName(table.Name())) {}

DBIF_Selector& DBIF_Selector::Where(const std::string& column, const DBIF_Value& value)
{
    m_conditions.emplace_back(PlainName(column), value);
    return *this;
}

DBIF_Selector& DBIF_Selector::OrderBy(const std::string& column, bool descending)
{
    m_order.push_back(PlainName(column) + (descending ? " DESC" : ""));
    return *this;
}

std::string DBIF_Selector::Sql() const
{
    std::string sql = "SELECT * FROM " + m_table;
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        sql += (i == 0 ? " WHERE " : " AND ") + m_conditions[i].first +
               (m_conditions[i].second.IsNull() ? " IS NULL" : " = ?");
    }
    for (size_t i = 0; i < m_order.size(); ++i) {
        sql += (i == 0 ? " ORDER BY " : ", ") + m_order[i];
    }
    return sql;
}

DBIF_DBCursor DBIF_Selector::Open(const DBIF_DBConnection& connection) const
{
    std::vector<std::unique_ptr<std::string>> parameters;
    for (const auto& condition : m_conditions) {
        if (!condition.second.IsNull()) {
            parameters.push_back(Parameter(condition.second));
        }
    }
    return DBIF_DBCursor(iDBIF_CursorImpl::Open(connection, Sql(), parameters));
}
