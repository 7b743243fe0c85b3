/*
 * Hands out a query's rows one call at a time and converts catalogue columns to the program's
 * types. Next opens the query on its first call and then fetches; its state only moves forward,
 * from not opened to open to exhausted. The overload taking a view name wraps OpenView as the
 * opener.
 */
#include "private/iDBAR_ViewCursor.h"

#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_Selector.h"
#include "DBIF/DBIF_TableFactory.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

bool iDBAR_ViewCursor::Next(const DBIF_DBConnection& connection, const std::string& view, const Build& build)
{
    return Next(connection, [&view, &build](const DBIF_DBConnection& on) { return OpenView(on, view, build); });
}

DBIF_DBCursor iDBAR_ViewCursor::OpenView(const DBIF_DBConnection& connection, const std::string& view,
                                         const Build& build)
{
    DBIF_Table table = DBIF_TableFactory::GetTable(view, connection);
    DBIF_Selector selector(table);
    build(table, selector);
    return selector.Open(connection);
}

bool iDBAR_ViewCursor::Next(const DBIF_DBConnection& connection, const Open& open)
{
    if (m_state == kExhausted) {
        return false;
    }
    if (m_state == kNotOpened) {
        // The state changes only after the open has succeeded, so when the opener throws, the next
        // call tries again.
        m_cursor.Attach(open(connection));
        m_state = kOpen;
    }
    if (!m_cursor.Fetch()) {
        m_state = kExhausted;
        return false;
    }
    return true;
}

RWWString iDBAR_WideColumn(const DBIF_DBCursor& row, std::string_view column)
{
    return DBIF_UTF8ToWide(row.TextAt(row.Index(column)));
}

RWTime iDBAR_TimeColumn(const DBIF_DBCursor& row, std::string_view column)
{
    // A null column reads as a zero date, so the null flag is passed along to tell the conversion.
    return iDBAR_FromLocalDateTime(row.GetTime(column), row.IsNull(column));
}

uint64_t iDBAR_SizeColumns(const DBIF_DBCursor& row, std::string_view prefix)
{
    return DBIF_GBSize(static_cast<unsigned long>(row.GetUnsigned(std::string(prefix) + "GB")),
                       static_cast<unsigned long>(row.GetUnsigned(std::string(prefix) + "GBRemainder")))
        .GetValue();
}

// Both positions are plain ints: swapped arguments would still compile and give a wrong size.
uint64_t iDBAR_SizeAt(const DBIF_DBCursor& row, int gigabytes, int remainder)
{
    return DBIF_GBSize(static_cast<unsigned long>(row.UnsignedAt(gigabytes)),
                       static_cast<unsigned long>(row.UnsignedAt(remainder)))
        .GetValue();
}
