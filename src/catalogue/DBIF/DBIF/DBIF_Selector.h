#pragma once
// "SELECT [DISTINCT] * FROM <table or view>" with conditions joined by AND
// and an order; values are bound, never written into the statement, and
// names must be plain (letters, digits, underscores).
#include <string>
#include <vector>

#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_Value.h"

class DBIF_Table;

// One comparison of a column with a value: "=", "<>", "<", "<=", ">" or
// ">=" (a null value compares with "=" only, as IS NULL).
struct DBIF_Comparison {
    DBIF_Comparison(const std::string& column, const std::string& op, const DBIF_Value& value)
        : column(column), op(op), value(value)
    {
    }
    std::string column;
    std::string op;
    DBIF_Value value;
};

class DBIF_Selector {
public:
    explicit DBIF_Selector(const DBIF_Table& table);

    // The column equals the value (IS NULL for a null value).
    DBIF_Selector& Where(const std::string& column, const DBIF_Value& value);
    DBIF_Selector& Where(const DBIF_Comparison& comparison);
    // One condition that holds when any of the groups holds, a group when
    // all its comparisons hold.
    DBIF_Selector& WhereAny(const std::vector<std::vector<DBIF_Comparison>>& groups);
    DBIF_Selector& OrderBy(const std::string& column, bool descending = false);
    // Each distinct row once.
    DBIF_Selector& Distinct();

    std::string Sql() const;
    // Runs the query on the connection's transaction.
    DBIF_DBCursor Open(const DBIF_DBConnection& connection) const;

private:
    std::string Condition(const DBIF_Comparison& comparison);

    std::string m_table;
    bool m_distinct = false;
    std::vector<std::string> m_conditions;
    std::vector<DBIF_Value> m_parameters;
    std::vector<std::string> m_order;
};
