/*
 * Looks up one physical archive by its id and fills the caller's info object with its medium,
 * start location and size. The public function runs a transactional helper, whose DoWork calls the
 * registered procedure and turns its output values into the object's types. A missing row travels
 * as an exception from the procedure to DoWork, which replaces it by one that names the archive.
 */
#include "DBAR/DBAR_GetPhysicalArchiveInfo.h"

#include <string>

#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_StoredProcFactory.h"

namespace {

// "PhysicalArchiveId" in; "PhysicalArchiveMedmId", "PhysicalArchiveStartLoc",
// "PhysicalArchiveSizeGB" and "PhysicalArchiveSizeGBRemainder" out; no row
// raises "not found".
void PhysicalArchiveInfoRead(DBIF_ProcedureCall& call)
{
    DBIF_DBCursor row = call.Select("SELECT physicalarchivemedmid, physicalarchivestartloc, physicalarchivesizegb,"
                                    " physicalarchivesizegbremainder FROM dbcs_physicalarchive"
                                    " WHERE physicalarchiveid = ?",
                                    {call.In("PhysicalArchiveId")});
    // The raise has to leave the function, because the lines below read columns of the fetched
    // row.
    if (!row.Fetch()) {
        call.RaiseNotFound();
    }
    call.Out("PhysicalArchiveMedmId", row.GetText("physicalarchivemedmid"));
    call.Out("PhysicalArchiveStartLoc", row.GetText("physicalarchivestartloc"));
    call.Out("PhysicalArchiveSizeGB", row.GetUnsigned("physicalarchivesizegb"));
    call.Out("PhysicalArchiveSizeGBRemainder", row.GetUnsigned("physicalarchivesizegbremainder"));
}

const DBIF_ProcedureRegistrar s_info("DBCS_ArchMedm_PhyArchInfo_R", PhysicalArchiveInfoRead);

class iDBAR_GetPhysicalArchiveInfoHelper : public DBIF_BaseTransactionalOperation {
public:
    iDBAR_GetPhysicalArchiveInfoHelper(const CORB_ObjectId& id, DBAR_PhysicalArchiveInfo& out) : m_id(id), m_out(out) {}
    const char* GetPackageName() override { return "DBAR"; }
    void DoWork(const DBIF_DBConnection& connection) override;

private:
    // Both refer to the caller's objects, which have to outlive Execute.
    const CORB_ObjectId& m_id;
    DBAR_PhysicalArchiveInfo& m_out;
};

void iDBAR_GetPhysicalArchiveInfoHelper::DoWork(const DBIF_DBConnection& connection)
{
    std::string idText = m_id.AsString().std();
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_ArchMedm_PhyArchInfo_R", connection);
    procedure.Set("PhysicalArchiveId", idText);
    try {
        procedure.Execute(connection);
    } catch (const DBIF_DBException& e) {
        // Only the missing row gets the clearer message; other database errors go on unchanged,
        // with their own code.
        if (e.GetCode() != DBIF_MSG_UNEXPECTED_ROW_COUNT) {
            throw;
        }
        std::wstring text = L"Physical Archive with  Id =" + std::wstring(idText.begin(), idText.end()) +
                            L" could not be found in the database.";
        throw DBIF_DBException(DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND, text.c_str(), DBIF_DBException::kNoFileContext, 0);
    }
    // Filled only after the procedure succeeded, so an archive that is not found leaves the
    // caller's object as it was. The id comes from the request, since the query does not return
    // it.
    m_out.SetArchiveId(COMN_Guid(m_id.objectId, sizeof(m_id.objectId)));
    // Blanks around the stored id text are removed before it is parsed as an id.
    RWCString medium(procedure.Get("PhysicalArchiveMedmId").AsText());
    m_out.SetMediumIdFromText(medium.strip(RWCString::both).data());
    m_out.SetStartLocation(DBIF_UTF8ToWide(procedure.Get("PhysicalArchiveStartLoc").AsText()));
    // Joins the two size columns into one byte count, the reverse of the split made when the
    // archive was registered.
    m_out.SetTotalBytes(
        DBIF_GBSize(static_cast<unsigned long>(procedure.Get("PhysicalArchiveSizeGB").AsUnsigned()),
                    static_cast<unsigned long>(procedure.Get("PhysicalArchiveSizeGBRemainder").AsUnsigned()))
            .GetValue());
}

}  // namespace

void DBAR_GetPhysicalArchiveInfo(const CORB_ObjectId& physicalArchiveId, DBAR_PhysicalArchiveInfo& out)
{
    iDBAR_GetPhysicalArchiveInfoHelper operation(physicalArchiveId, out);
    operation.Execute();
}
