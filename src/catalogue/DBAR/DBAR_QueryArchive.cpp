/*
 * Reads archive records one at a time from the view DBCS_Archive, for one medium, for one physical
 * archive or without a filter, ordered by creation time. GetNext goes through the base class's
 * Fetch and reports its Found, while Query moves the cursor and copies the row's columns into the
 * record.
 */
#include "DBAR/DBAR_QueryArchive.h"

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_Selector.h"
#include "private/iDBAR_ViewCursor.h"

namespace {

// Ids of this view are parsed as object ids (a text that is none throws).
COMN_Guid IdColumn(const DBIF_DBCursor& row, const std::string& column)
{
    // The detour through CORB_ObjectId parses the column's text; the Guid is then built from the
    // raw bytes of the result.
    CORB_ObjectId id(row.GetText(column).c_str());
    return COMN_Guid(id.objectId, sizeof(id.objectId));
}

}  // namespace

DBAR_QueryArchive::DBAR_QueryArchive(const DBIF_Database& database, const CORB::idlObjectId& id, int kind)
    : DBIF_Query1ParamOperation<DBAR_ArchiveRecord>(database), m_idText(CORB_ObjectId(id).AsString().std()),
      m_kind(kind), m_cursor(std::make_unique<iDBAR_ViewCursor>())
{
}

DBAR_QueryArchive::~DBAR_QueryArchive() = default;

bool DBAR_QueryArchive::Query(const DBIF_DBConnection& connection, DBAR_ArchiveRecord* out)
{
    // A kind that is neither of the two adds no condition, so the id is then ignored and all rows
    // of the view are read.
    bool found = m_cursor->Next(connection, "DBCS_Archive", [this](const DBIF_Table&, DBIF_Selector& selector) {
        if (m_kind == kByMedium) {
            selector.Where("PhysicalArchiveMedmId", m_idText);
        } else if (m_kind == kByPhysicalArchive) {
            selector.Where("PhysicalArchiveId", m_idText);
        }
        selector.OrderBy("LogicalArchiveCreateDtm");
    });
    // The record is left untouched when there is no further row.
    if (!found) {
        return false;
    }
    const DBIF_DBCursor& row = m_cursor->Row();
    out->jacketId = IdColumn(row, "JckdId");
    out->jacketName = iDBAR_WideColumn(row, "JckdName");
    out->logicalArchiveId = IdColumn(row, "LogicalArchiveId");
    out->logicalArchiveCreateTime = iDBAR_TimeColumn(row, "LogicalArchiveCreateDtm");
    out->physicalArchiveId = IdColumn(row, "PhysicalArchiveId");
    out->startLocation = iDBAR_WideColumn(row, "PhysicalArchiveStartLoc");
    out->archiveSize = iDBAR_SizeColumns(row, "PhysicalArchiveSize");
    // Filtered by medium, the filter's own text is the medium id.
    out->mediumId = m_kind == kByMedium ? COMN_Guid(m_idText.c_str()) : IdColumn(row, "PhysicalArchiveMedmId");
    return true;
}

bool DBAR_QueryArchive::GetNext(DBAR_ArchiveRecord* out)
{
    Fetch(out);
    return Found();
}
