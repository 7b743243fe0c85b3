#include "DBAR/DBAR_LatestArchives.h"

#include <string>

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "private/iDBAR_UtcStart.h"

namespace {

// The jacket's archives lead to their entries through the indexes of the
// physical archives; the entries' paths are grouped as stored. Each path
// comes with the latest start without a zone of its archives that have
// one, and the latest local start of those that have none (max() of the
// local date-times picks the latest of their earliest instants, which
// grow with them); where the catalogue has no starts without a zone, with
// the latest local start of all.
const char kPaths[] = "SELECT f.archivefileservername, f.archivefilesharename, f.archivefilepathname,";
const char kOfTheJacket[] = " FROM dbcs_logicalarchive l"
                            " JOIN dbcs_physicalarchive p ON p.logicalarchiveid = l.logicalarchiveid"
                            " JOIN dbcs_archivefile f ON f.physicalarchiveid = p.physicalarchiveid"
                            " WHERE l.jckdid = ?"
                            " GROUP BY f.archivefileservername, f.archivefilesharename, f.archivefilepathname";
const std::string kLatestArchives =
    std::string(kPaths) +
    " max(l.logicalarchivecreateutcdtm),"
    " max(CASE WHEN l.logicalarchivecreateutcdtm IS NULL THEN l.logicalarchivecreatedtm END)" +
    kOfTheJacket;
const std::string kLatestLocalArchives = std::string(kPaths) + " NULL, max(l.logicalarchivecreatedtm)" + kOfTheJacket;

// The latest of a row's two starts as instants: the one without a zone as
// it is, the local one as the earliest instant it can stand for.
RWTime LatestStart(const DBIF_DBCursor& row)
{
    const RWTime exact = iDBAR_FromUtcDateTime(row.TimeAt(3), row.IsNullAt(3));
    const RWTime local = iDBAR_EarliestInstantOfLocal(row.TimeAt(4), row.IsNullAt(4));
    return exact > local ? exact : local;
}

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
        DBIF_DBCursor row = connection.Select(iDBAR_HasUtcStart(connection) ? kLatestArchives : kLatestLocalArchives,
                                              {DBIF_Value(CORB_ObjectId(m_jacketId).AsString().std())});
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
            m_out.push_back({DBIF_UTF8ToWide(path), LatestStart(row)});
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
