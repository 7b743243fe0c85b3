#pragma once
// "SELECT * FROM <table or view>" with equality conditions joined by AND
// and an order; values are bound, never written into the statement, and
// names must be plain (letters, digits, underscores).
#include <string>
#include <utility>
#include <vector>

#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_Value.h"

class DBIF_Table;

class DBIF_Selector {
public:
    explicit DBIF_Selector(const DBIF_Table& table);

    DBIF_Selector& Where(const std::string& column, const DBIF_Value& value);
    DBIF_Selector& OrderBy(const std::string& column, bool descending = false);

    std::string Sql() const;
    // Runs the query on the connection's transaction.
    DBIF_DBCursor Open(const DBIF_DBConnection& connection) const;

private:
    std::string m_table;
    std::vector<std::pair<std::string, DBIF_Value>> m_conditions;
    std::vector<std::string> m_order;
};
