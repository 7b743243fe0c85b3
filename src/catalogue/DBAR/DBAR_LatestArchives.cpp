#include "DBAR/DBAR_LatestArchives.h"

#include <string>

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBPS/DBPS_ParameterHelpers.h"

namespace {

// The jacket's archives lead to their entries through the indexes of the
// physical archives; the entries' paths are grouped as stored.
const char kLatestArchives[] =
    "SELECT f.archivefileservername, f.archivefilesharename, f.archivefilepathname,"
    " max(l.logicalarchivecreatedtm) AS latest"
    " FROM dbcs_logicalarchive l"
    " JOIN dbcs_physicalarchive p ON p.logicalarchiveid = l.logicalarchiveid"
    " JOIN dbcs_archivefile f ON f.physicalarchiveid = p.physicalarchiveid"
    " WHERE l.jckdid = ?"
    " GROUP BY f.archivefileservername, f.archivefilesharename, f.archivefilepathname";

class iDBAR_LatestArchivesHelper : public DBIF_BaseTransactionalOperation {
public:
    iDBAR_LatestArchivesHelper(const COMN_Guid& jacketId, std::vector<DBAR_LatestArchive>& out)
        : m_jacketId(jacketId), m_out(out)
    {
    }
    const char* GetPackageName() override { return "DBAR"; }
    int GetCommitMode() override { return 0; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        m_out.clear();
        DBIF_DBCursor row = connection.Select(kLatestArchives, {DBIF_Value(CORB_ObjectId(m_jacketId).AsString().std())});
        while (row.Fetch()) {
            // "\\server\share", then "\path" unless the path is empty, as
            // the catalogue's views join them.
            std::string path = "\\\\";
            path += row.TextAt(0);
            path += '\\';
            path += row.TextAt(1);
            const std::string_view below = row.TextAt(2);
            if (!below.empty()) {
                path += '\\';
                path += below;
            }
            m_out.push_back({DBIF_UTF8ToWide(path), iDBAR_FromLocalDateTime(row.TimeAt(3), row.IsNullAt(3))});
        }
    }

private:
    const COMN_Guid& m_jacketId;
    std::vector<DBAR_LatestArchive>& m_out;
};

}  // namespace

std::vector<DBAR_LatestArchive> DBAR_QueryLatestArchives(const COMN_Guid& jacketId)
{
    std::vector<DBAR_LatestArchive> latest;
    iDBAR_LatestArchivesHelper operation(jacketId, latest);
    operation.Execute();
    return latest;
}
