/*
 * Looks up message rows by code with a binary search, so the rows must be in ascending order of
 * code.
 */
#include "win32/Win32MessageTable.h"

#include <algorithm>

const PlatformMessageRow* PlatformMessageTable::Find(uint32_t code) const
{
    const PlatformMessageRow* row =
        std::lower_bound(begin(), end(), code, [](const PlatformMessageRow& r, uint32_t c) { return r.code < c; });
    return row != end() && row->code == code ? row : nullptr;
}

const char* PlatformMessageTable::Name(uint32_t code) const
{
    const PlatformMessageRow* row = Find(code);
    return row != nullptr ? row->name : nullptr;
}

// A row with empty text gives null here, though Name still answers for it.
const char* PlatformMessageTable::Text(uint32_t code) const
{
    const PlatformMessageRow* row = Find(code);
    return row != nullptr && *row->text != '\0' ? row->text : nullptr;
}
