#pragma once
// Tables of message codes. A module writes each code it raises once, as a
// row of its table file (<MODULE>/<MODULE>_Messages.def, the system's error
// codes in win32/Win32Messages.def):
//     VELMO_MESSAGE(XTRM_MSG_UNEXPECTED_TYPE, 1050001, "")
// that is the constant's name, the code and the code's fixed text ("" when
// the raiser makes the text). The module's header expands the rows into
// constants, its source (through win32/Win32MessageTableSource.inc) into the
// rows of a PlatformMessageTable, which answers a code's name and text
// (docs/design.md, "Message codes").
#include <cstddef>
#include <cstdint>

struct PlatformMessageRow {
    uint32_t code;
    const char* name;  // the constant's name
    const char* text;  // the fixed text, "" for none
};

class PlatformMessageTable {
public:
    template <size_t N>
    constexpr explicit PlatformMessageTable(const PlatformMessageRow (&rows)[N]) : m_rows(rows), m_count(N)
    {
    }

    // The row of a code, or null when the table has none.
    const PlatformMessageRow* Find(uint32_t code) const;
    // The constant's name of a code ("XTRM_MSG_UNEXPECTED_TYPE"), or null.
    const char* Name(uint32_t code) const;
    // The fixed text of a code, or null when the code has none.
    const char* Text(uint32_t code) const;

    const PlatformMessageRow* begin() const { return m_rows; }
    const PlatformMessageRow* end() const { return m_rows + m_count; }
    size_t size() const { return m_count; }

private:
    const PlatformMessageRow* m_rows;
    size_t m_count;
};

// The row a table file's line makes in the module's source
// (win32/Win32MessageTableSource.inc).
#define VELMO_MESSAGE_ROW(name, code, text) {static_cast<uint32_t>(code), #name, text},

// Whether the rows' codes ascend strictly: a table's source checks its rows
// at compile time with this, so that a code written twice or out of order
// fails the build. (Each module's tests check that its codes lie in its
// range.)
template <size_t N>
constexpr bool PlatformMessageRowsAscending(const PlatformMessageRow (&rows)[N])
{
    for (size_t i = 1; i < N; ++i) {
        if (rows[i].code <= rows[i - 1].code) {
            return false;
        }
    }
    return true;
}
