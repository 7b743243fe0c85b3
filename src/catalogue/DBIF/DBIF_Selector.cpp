#include "DBIF/DBIF_Selector.h"

#include <cctype>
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

}  // namespace

DBIF_Selector::DBIF_Selector(const DBIF_Table& table) : m_table(PlainName(table.Name())) {}

std::string DBIF_Selector::Condition(const DBIF_Comparison& comparison)
{
    static const char* const kOperators[] = {"=", "<>", "<", "<=", ">", ">="};
    bool known = false;
    for (const char* op : kOperators) {
        known = known || comparison.op == op;
    }
    if (!known || (comparison.value.IsNull() && comparison.op != "=")) {
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, L"A comparison of a query is not known.",
                                            DBIF_DBException::kNoFileContext, 0);
    }
    if (comparison.value.IsNull()) {
        return PlainName(comparison.column) + " IS NULL";
    }
    m_parameters.push_back(comparison.value);
    return PlainName(comparison.column) + " " + comparison.op + " ?";
}

DBIF_Selector& DBIF_Selector::Where(const std::string& column, const DBIF_Value& value)
{
    return Where(DBIF_Comparison(column, "=", value));
}

DBIF_Selector& DBIF_Selector::Where(const DBIF_Comparison& comparison)
{
    m_conditions.push_back(Condition(comparison));
    return *this;
}

DBIF_Selector& DBIF_Selector::WhereAny(const std::vector<std::vector<DBIF_Comparison>>& groups)
{
    std::string any;
    for (const auto& group : groups) {
        std::string all;
        for (const DBIF_Comparison& comparison : group) {
            all += (all.empty() ? "" : " AND ") + Condition(comparison);
        }
        if (!all.empty()) {
            any += (any.empty() ? "(" : " OR (") + all + ")";
        }
    }
    if (!any.empty()) {
        m_conditions.push_back("(" + any + ")");
    }
    return *this;
}

DBIF_Selector& DBIF_Selector::OrderBy(const std::string& column, bool descending)
{
    m_order.push_back(PlainName(column) + (descending ? " DESC" : ""));
    return *this;
}

DBIF_Selector& DBIF_Selector::Distinct()
{
    m_distinct = true;
    return *this;
}

std::string DBIF_Selector::Sql() const
{
    std::string sql = std::string(m_distinct ? "SELECT DISTINCT * FROM " : "SELECT * FROM ") + m_table;
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        sql += (i == 0 ? " WHERE " : " AND ") + m_conditions[i];
    }
    for (size_t i = 0; i < m_order.size(); ++i) {
        sql += (i == 0 ? " ORDER BY " : ", ") + m_order[i];
    }
    return sql;
}

DBIF_DBCursor DBIF_Selector::Open(const DBIF_DBConnection& connection) const
{
    return DBIF_DBCursor(iDBIF_CursorImpl::Open(connection, Sql(), m_parameters));
}
