#pragma once
// The rows of one catalogue view for a reader that hands them out one call
// at a time: the first call opens the query (the reader adds its
// conditions and order), each call fetches one row, and after the last row
// no call reaches the database again.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "DBIF/DBIF_DBCursor.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

class DBIF_DBConnection;
class DBIF_Selector;
class DBIF_Table;

class iDBAR_ViewCursor {
public:
    using Build = std::function<void(const DBIF_Table&, DBIF_Selector&)>;

    using Open = std::function<DBIF_DBCursor(const DBIF_DBConnection&)>;

    // The next row (then read through Row()), or false at the end.
    bool Next(const DBIF_DBConnection& connection, const std::string& view, const Build& build);
    // The same with the query opened by the caller (a text made once).
    bool Next(const DBIF_DBConnection& connection, const Open& open);
    // The query of the view with the reader's conditions and order.
    static DBIF_DBCursor OpenView(const DBIF_DBConnection& connection, const std::string& view, const Build& build);
    const DBIF_DBCursor& Row() const { return m_cursor; }

private:
    enum State { kNotOpened, kOpen, kExhausted };

    DBIF_DBCursor m_cursor;
    State m_state = kNotOpened;
};

// Column values as the archive catalogue stores them: UTF-8 text, local
// date-times (null: the invalid time).
RWWString iDBAR_WideColumn(const DBIF_DBCursor& row, std::string_view column);
RWTime iDBAR_TimeColumn(const DBIF_DBCursor& row, std::string_view column);
// A size stored as whole gigabytes ("<prefix>GB") and the remainder
// ("<prefix>GBRemainder").
uint64_t iDBAR_SizeColumns(const DBIF_DBCursor& row, std::string_view prefix);
// The same size from the two columns' positions (DBIF_DBCursor::Index).
uint64_t iDBAR_SizeAt(const DBIF_DBCursor& row, int gigabytes, int remainder);
