#pragma once
// The rows of a query, one at a time, with columns found by name without
// regard to case (PostgreSQL answers lower-case names, SQLite the names as
// written). Made by DBIF_Selector::Open; readers keep it between calls.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

class DBIF_DBConnection;
class iDBIF_CursorImpl;

class DBIF_DBCursor {
public:
    DBIF_DBCursor();
    virtual ~DBIF_DBCursor();
    DBIF_DBCursor(DBIF_DBCursor&&) noexcept;
    DBIF_DBCursor& operator=(DBIF_DBCursor&&) noexcept;

    // Takes over an opened cursor.
    void Attach(DBIF_DBCursor&& cursor);
    bool IsOpen() const { return m_impl != nullptr; }

    // The next row; false after the last (and on a cursor never opened).
    bool Fetch();

    // Whether the query's rows have the column (any case).
    bool HasColumn(std::string_view column) const;

    // The current row's columns. A name (or position) the row does not have throws
    // DBIF_UnRecoverableDBException (DBIF_MSG_UNHANDLED_ERROR); reading a null as a value
    // gives 0, "" or a zero date.
    bool IsNull(std::string_view column) const;
    std::string GetText(std::string_view column) const;
    int64_t GetInteger(std::string_view column) const;
    // Exact: unsigned 64-bit values are stored as decimals.
    uint64_t GetUnsigned(std::string_view column) const;
    std::tm GetTime(std::string_view column) const;

    // The same by position, for readers of many rows: the position is
    // found once (Index), each value then without a look-up by name. A
    // text view (null: empty) is valid until the next Fetch.
    int Index(std::string_view column) const;
    bool IsNullAt(int index) const;
    std::string_view TextAt(int index) const;
    int64_t IntegerAt(int index) const;
    uint64_t UnsignedAt(int index) const;
    std::tm TimeAt(int index) const;

    // Internal: the database layer builds cursors.
    explicit DBIF_DBCursor(std::unique_ptr<iDBIF_CursorImpl> impl);

private:
    std::unique_ptr<iDBIF_CursorImpl> m_impl;
};
