#pragma once
// The archives of the catalogue, one row of "DBCS_Archive" per GetNext,
// oldest first: kind 0 those on the medium with the id, kind 1 the
// physical archive with the id, any other kind all. The query keeps one
// read transaction (and connection) until it is destroyed.
#include <memory>
#include <string>

#include "DBAR/DBAR_ArchiveRecord.h"
#include "DBIF/DBIF_QueryOperation.h"
#include "idl/CORB.hh"

class iDBAR_ViewCursor;

class DBAR_QueryArchive : public DBIF_Query1ParamOperation<DBAR_ArchiveRecord> {
public:
    static constexpr int kByMedium = 0;
    static constexpr int kByPhysicalArchive = 1;

    DBAR_QueryArchive(const DBIF_Database& database, const CORB::idlObjectId& id, int kind);
    ~DBAR_QueryArchive() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_ArchiveRecord* out) override;
    // The next row, or false at the end (and after it, without asking the
    // catalogue again).
    virtual bool GetNext(DBAR_ArchiveRecord* out);

private:
    std::string m_idText;
    int m_kind;
    std::unique_ptr<iDBAR_ViewCursor> m_cursor;
};
