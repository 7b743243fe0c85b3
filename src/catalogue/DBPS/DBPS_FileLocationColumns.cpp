/*
 * Carries a file location between its server, share and path names and the three catalogue columns
 * that hold them, as procedure parameters one way and from cursor rows the other. One table of
 * column names serves both directions, so its order has to stay server, share, path.
 */
#include "DBPS/DBPS_FileLocationColumns.h"

#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_StoredProc.h"

namespace {

const char* const kColumns[] = {"fileServerName", "sharename", "pathname"};

// The column's text; a null column reads as empty.
RWWString Column(const DBIF_DBCursor& cursor, const char* column, bool& present)
{
    if (cursor.IsNull(column)) {
        present = false;
        return RWWString();
    }
    return DBIF_UTF8ToWide(cursor.GetText(column));
}

}  // namespace

void DBPS_FileLocationColumns::SetParameters(DBIF_StoredProc& procedure, const PFIL::idlFileLocation& location)
{
    PFIL_FileLocation names(location);
    RWWString parts[3];
    names.GetFileServerName(parts[0]);
    names.GetShareName(parts[1]);
    names.GetPathName(parts[2]);
    for (int i = 0; i < 3; ++i) {
        procedure.SetUtf8(kColumns[i], parts[i]);
    }
}

bool DBPS_FileLocationColumns::Read(PFIL_FileLocation& out) const
{
    // All three columns are read even after a null one, so a false result still comes with the
    // parts that do exist.
    bool present = true;
    out = PFIL_FileLocation();
    out.SetFileServerName(Column(m_cursor, kColumns[0], present));
    out.SetShareName(Column(m_cursor, kColumns[1], present));
    out.SetPathName(Column(m_cursor, kColumns[2], present));
    return present;
}
