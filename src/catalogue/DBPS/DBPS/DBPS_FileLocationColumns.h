#pragma once
// A file location's three catalogue columns, "fileServerName", "sharename"
// and "pathname": set as procedure parameters (UTF-8), or read from a query
// row into a location.
#include "PFIL/PFIL_FileLocation.h"

class DBIF_DBCursor;
class DBIF_StoredProc;

class DBPS_FileLocationColumns {
public:
    // Reads rows of the cursor, which must outlive this object.
    explicit DBPS_FileLocationColumns(const DBIF_DBCursor& cursor) : m_cursor(cursor) {}

    // The location's server, share and path as parameters.
    static void SetParameters(DBIF_StoredProc& procedure, const PFIL::idlFileLocation& location);

    // The current row's location: server, share and path (a null column
    // gives the empty text), empty zone, the standardized kind, no error
    // code and the null id. Answers whether all three columns held a value.
    bool Read(PFIL_FileLocation& out) const;

private:
    const DBIF_DBCursor& m_cursor;
};
