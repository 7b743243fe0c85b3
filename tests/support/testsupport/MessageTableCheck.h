#pragma once
// What every module's message-code table must hold: each name carries the
// module's prefix ("XTRM_MSG_"), each code lies in the module's range and is
// found again by its table; and a few rows pinned by hand in each module's
// test, which catch a slip in a number, a name or a text.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "win32/Win32MessageTable.h"

namespace testsupport {

inline void ExpectMessageTable(const PlatformMessageTable& table, const std::string& prefix, uint32_t first,
                               uint32_t last)
{
    EXPECT_GT(table.size(), 0u);
    for (const PlatformMessageRow& row : table) {
        EXPECT_EQ(std::string(row.name).rfind(prefix, 0), 0u) << row.name;
        EXPECT_GE(row.code, first) << row.name;
        EXPECT_LE(row.code, last) << row.name;
        EXPECT_EQ(table.Find(row.code), &row) << row.name;
    }
}

// A row written out by hand: the constant as the code sees it, the number,
// name and (when given) text the table must hold for it.
struct PinnedMessageRow {
    int64_t constant;
    uint32_t code;
    const char* name;
    const char* text = nullptr;
};

inline void ExpectPinnedRows(const PlatformMessageTable& table, std::initializer_list<PinnedMessageRow> rows)
{
    for (const PinnedMessageRow& row : rows) {
        EXPECT_EQ(static_cast<uint32_t>(row.constant), row.code) << row.name;
        EXPECT_STREQ(table.Name(row.code), row.name);
        if (row.text != nullptr) {
            EXPECT_STREQ(table.Text(row.code), row.text) << row.name;
        }
    }
}

}  // namespace testsupport
