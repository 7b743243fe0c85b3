/*
 * Reads archive media from the catalogue, one row a call. ReadNext in the base class drives the
 * view cursor and copies each row into the caller's medium, while the virtual AddWhere and
 * AddOrderBy let a subclass choose the rows and their order. Those two run only when the cursor
 * opens its query, so a reader object serves a single pass.
 */
#include "private/iDBAR_MediumReaders.h"

#include "DBAR/DBAR_Medium.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_Selector.h"

namespace {

const char kView[] = "DBCS_ArchiveMedium_R";

}  // namespace

DBAR_ArchiveMedium::DBAR_ArchiveMedium() = default;
DBAR_ArchiveMedium::~DBAR_ArchiveMedium() = default;

bool DBAR_ArchiveMedium::ReadNext(const DBIF_DBConnection& connection, DBAR_Medium* out)
{
    bool found = m_cursor.Next(connection, kView, [this](const DBIF_Table& table, DBIF_Selector& selector) {
        AddWhere(table, selector);
        AddOrderBy(table, selector);
    });
    if (!found) {
        return false;
    }
    const DBIF_DBCursor& row = m_cursor.Row();
    out->SetMediumIdFromText(row.GetText("ArchiveMedmId").c_str());
    out->SetName(iDBAR_WideColumn(row, "ArchiveMedmName"));
    out->SetFreeSpace(iDBAR_SizeColumns(row, "ArchiveMedmFree"));
    out->SetBlockSize(static_cast<uint32_t>(row.GetUnsigned("ArchiveMedmBlockSize")));
    return true;
}

void DBAR_ArchiveMedium::AddWhere(const DBIF_Table&, DBIF_Selector& selector)
{
    // Either column above zero counts as free space: a medium with 0 whole gigabytes and a
    // remainder of 500 still qualifies.
    selector.WhereAny(
        {{DBIF_Comparison("ArchiveMedmFreeGB", ">", 0)}, {DBIF_Comparison("ArchiveMedmFreeGBRemainder", ">", 0)}});
}

void DBAR_ArchiveMedium::AddOrderBy(const DBIF_Table&, DBIF_Selector& selector)
{
    selector.OrderBy("ArchiveMedmFreeGB", true).OrderBy("ArchiveMedmFreeGBRemainder", true);
}

DBAR_ArchiveMediumFreeSpace::DBAR_ArchiveMediumFreeSpace(uint64_t minimumFreeBytes)
    : m_minimumFreeBytes(minimumFreeBytes)
{
}

void DBAR_ArchiveMediumFreeSpace::AddWhere(const DBIF_Table&, DBIF_Selector& selector)
{
    DBIF_GBSize minimum(m_minimumFreeBytes);
    uint64_t gb = minimum.GetGB();
    uint64_t remainder = minimum.GetRemainder();
    // Compares the two columns as one number: for a minimum of 2 GB and remainder 100, a medium
    // with 3 GB passes whatever its remainder, one with exactly 2 GB only from a remainder of 100.
    selector.WhereAny({{DBIF_Comparison("ArchiveMedmFreeGB", ">=", gb + 1)},
                       {DBIF_Comparison("ArchiveMedmFreeGB", "=", gb),
                        DBIF_Comparison("ArchiveMedmFreeGBRemainder", ">=", remainder)}});
}

void DBAR_ArchiveMediumFreeSpace::AddOrderBy(const DBIF_Table&, DBIF_Selector& selector)
{
    selector.OrderBy("ArchiveMedmFreeGB").OrderBy("ArchiveMedmFreeGBRemainder");
}

// The empty override drops the base class's free-space condition, so full media are listed too.
void DBAR_ArchiveMediumEvery::AddWhere(const DBIF_Table&, DBIF_Selector&) {}

void DBAR_ArchiveMediumEvery::AddOrderBy(const DBIF_Table&, DBIF_Selector& selector)
{
    // The id settles the order among media of the same name.
    selector.OrderBy("ArchiveMedmName").OrderBy("ArchiveMedmId");
}

DBAR_ArchiveMediumId::DBAR_ArchiveMediumId(const COMN_Guid& mediumId) : m_mediumId(mediumId) {}

void DBAR_ArchiveMediumId::AddWhere(const DBIF_Table&, DBIF_Selector& selector)
{
    selector.Where("ArchiveMedmId", m_mediumId.ToAscii85String());
}

void DBAR_ArchiveMediumId::AddOrderBy(const DBIF_Table&, DBIF_Selector&) {}
