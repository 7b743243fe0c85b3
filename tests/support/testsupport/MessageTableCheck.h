#pragma once
// What every module's message-code table must hold: each name carries the
// module's prefix ("XTRM_MSG_"), each code lies in the module's range and is
// found again by its table. The pinned rows of each module's own test catch
// a slip in a number or a text.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace testsupport
