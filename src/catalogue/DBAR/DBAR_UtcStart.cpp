/*
 * Looks up the UTC creation time of the logical archive that a physical archive belongs to,
 * through a one-shot database operation that writes its result into the caller's variable.
 */
#include "DBAR/DBAR_UtcStart.h"

#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "private/iDBAR_UtcStart.h"

namespace {

class iDBAR_UtcStartHelper : public DBIF_BaseTransactionalOperation {
public:
    iDBAR_UtcStartHelper(const COMN_Guid& physicalArchiveId, RWTime& out) : m_id(physicalArchiveId), m_out(out) {}
    const char* GetPackageName() override { return "DBAR"; }
    int GetCommitMode() override { return 0; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        // Set before any early exit, so a catalogue without UTC starts and an id that matches no
        // row both give RWTime(0).
        m_out = RWTime(0UL);
        if (!iDBAR_HasUtcStart(connection)) return;
        DBIF_DBCursor row = connection.Select(
            "SELECT l.logicalarchivecreateutcdtm FROM dbcs_physicalarchive p"
            " JOIN dbcs_logicalarchive l ON l.logicalarchiveid = p.logicalarchiveid WHERE p.physicalarchiveid = ?",
            {DBIF_Value(m_id.ToAscii85String())});
        if (row.Fetch()) m_out = iDBAR_FromUtcDateTime(row.TimeAt(0), row.IsNullAt(0));
    }

private:
    // Held by reference, not copied: the id and the result must outlive the operation.
    const COMN_Guid& m_id;
    RWTime& m_out;
};

}  // namespace

RWTime DBAR_QueryUtcStart(const COMN_Guid& physicalArchiveId)
{
    RWTime start(0UL);
    iDBAR_UtcStartHelper operation(physicalArchiveId, start);
    operation.Execute();
    return start;
}
