/*
 * Reads jackets from the catalogue. The first ReadNext opens a cursor on the view that the view
 * kind selects; each successful call then takes one row, reads the jacket's location lists and
 * layer count over the same connection, and fills the caller's record. The column readers work on
 * the open cursor, so Open has to come before any of them is used. The query class wraps this
 * reader for callers that iterate, while the location lists and the layer count can also be asked
 * for on their own.
 */
#include "DBPS/DBPS_JacketInfo.h"

#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_Selector.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBIF/DBIF_TableFactory.h"
#include "DBPS/DBPS_Diagnostics.h"
#include "DBPS/DBPS_FileLocationColumns.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "ELMD/ELMD_GeneralInfo.h"
#include "PFIL/PFIL_VirtualServer.h"
#include "private/iDBPS_FrontEndMapping.h"

namespace {

// A list kind no row has: the first row always starts a list.
constexpr int64_t kNoListKind = 987654321;

const char* ViewName(int32_t viewKind)
{
    switch (viewKind) {
    case DBPS_ActiveJacketsView:
        return "DBPS_JacketActive_R";
    case DBPS_RenamedJacketsView:
        return "DBPS_JacketRename_R";
    case DBPS_DestroyedJacketsView:
        return "DBPS_JacketDestroy_R";
    default:
        return "DBPS_Jacket_R";
    }
}

RWWString WideColumn(const DBIF_DBCursor& row, const char* column)
{
    return DBIF_UTF8ToWide(row.GetText(column));
}

// The text goes to the log before the throw, so the reason is recorded whatever the caller does
// with the exception.
[[noreturn]] void Refuse(const wchar_t* source, int line, const std::wstring& text)
{
    DBPS_Log('E', source, line, text);
    throw COMN_UnrecoverableException(COMN_MSG_GENERAL_ERROR, text.c_str(), source, line);
}

// "ListKind", "LocationNumber" and the location of the cursor's rows.
class DBPS_JacketLocationListItem {
public:
    explicit DBPS_JacketLocationListItem(DBIF_DBCursor& cursor) : m_cursor(cursor), m_location(cursor) {}

    // The next row; the list kind before it becomes the previous one.
    bool Fetch()
    {
        // Has to happen before the new kind is read. For rows of kinds 2, 2 and 5, StartsList then
        // answers true, false and true.
        m_previousListKind = m_listKind;
        m_valid = m_cursor.Fetch();
        if (m_valid) {
            m_listKind = m_cursor.GetInteger("ListKind");
        }
        return m_valid;
    }
    bool StartsList() const { return m_listKind != m_previousListKind; }
    int64_t ListKind() const { return m_listKind; }

    // The row's location: a null server with a share gives an empty share;
    // a server without a share is refused.
    PFIL_FileLocation Location() const
    {
        PFIL_FileLocation location;
        // Read answers false for any null column. A row where only the path is null, or where both
        // server and share are, passes the two cases below and is returned with the parts it has.
        if (m_location.Read(location)) {
            return location;
        }
        RWWString server, share;
        location.GetFileServerName(server);
        location.GetShareName(share);
        if (server.isNull() && !share.isNull()) {
            location.SetShareName(RWWString());
        } else if (!server.isNull() && share.isNull()) {
            Refuse(L"DBPS_JacketLocationLists", __LINE__,
                   L"Found an invalid jacket location list location in database.");
        }
        return location;
    }

private:
    DBIF_DBCursor& m_cursor;
    DBPS_FileLocationColumns m_location;
    int64_t m_listKind = kNoListKind;
    int64_t m_previousListKind = kNoListKind;
    bool m_valid = false;
};

// A location on a virtual server names the front-end host that serves it
// now, when one is found.
void TranslateVirtualServer(PFIL_FileLocation& location)
{
    RWWString server, share;
    location.GetFileServerName(server);
    if (!PFIL_IsVirtualServer(server)) {
        return;
    }
    location.GetShareName(share);
    RWWString hostServer, hostShare;
    // When no front end is found, the location keeps its virtual server and share as they are
    // stored.
    if (iDBPS_TranslateServerShare(server, share, hostServer, hostShare)) {
        location.SetFileServerName(hostServer);
        location.SetShareName(hostShare);
    }
}

// "pJckdId" in, "pLayerCount" out.
void LayerDefinitionCount(DBIF_ProcedureCall& call)
{
    DBIF_DBCursor row =
        call.Select("SELECT count(*) AS layercount FROM dbcs_layerdefinition WHERE jckdid = ?", {call.In("pJckdId")});
    // count(*) gives one row even for a jacket without layers; the 0 covers a cursor that yields
    // none.
    call.Out("pLayerCount", row.Fetch() ? row.GetInteger("layercount") : 0);
}

const DBIF_ProcedureRegistrar s_layerCount("DBCS_LayerDefinition_Count", LayerDefinitionCount);

}  // namespace

void DBPS_GeneralInfoColumns::Read(ELMD_GeneralInfo& out) const
{
    out.SetId(m_cursor.GetText("elmntId").c_str());
    out.dbRowVersion = static_cast<CORB::idlUniqueSeqNumber>(m_cursor.GetUnsigned("dbRowVersionId"));
    out.procStateDBRowVersion = static_cast<CORB::idlUniqueSeqNumber>(m_cursor.GetUnsigned("procStateDBRowVersionId"));
}

DBPS_JacketInfo::DBPS_JacketInfo(const CORB_ObjectId& jacketId, int32_t viewKind)
    : m_jacketId(jacketId.AsString().std()), m_viewKind(viewKind)
{
}

DBPS_JacketInfo::~DBPS_JacketInfo() = default;

// The only condition is the jacket's id, so the chosen view decides whether a row comes back at
// all. The column readers take this object as their cursor and are therefore made once the
// selection is attached.
void DBPS_JacketInfo::Open(const DBIF_DBConnection& connection)
{
    DBIF_Table table = DBIF_TableFactory::GetTable(ViewName(m_viewKind), connection);
    DBIF_Selector selector(table);
    selector.Where("elmntId", m_jacketId);
    Attach(selector.Open(connection));
    m_generalInfo = std::make_unique<DBPS_GeneralInfoColumns>(*this);
    m_location = std::make_unique<DBPS_FileLocationColumns>(*this);
    m_state = kOpen;
}

bool DBPS_JacketInfo::ReadNext(const DBIF_DBConnection& connection, JCKD_JacketInfo& out, CORB_ObjectId& groupId)
{
    if (m_state == kNotOpened) {
        Open(connection);
    }
    // Once the rows have run out, later calls answer false without fetching from the cursor again.
    if (m_state == kExhausted) {
        return false;
    }
    if (!Fetch()) {
        m_state = kExhausted;
        return false;
    }
    // Passing the number of kinds asks for the lists of all kinds. m_lists is emptied and filled
    // anew for each row, so nothing of an earlier row stays in it.
    DBPS_ReadJacketLocationLists(connection, m_jacketId, JCKD::JCKD_NumberOfLocationListKinds, m_lists);
    ELMD_GeneralInfo generalInfo;
    m_generalInfo->Read(generalInfo);
    out.SetGeneralInfo(generalInfo);
    out.SetName(WideColumn(*this, "name"));
    // A null group column becomes a default id instead of an id parsed from empty text.
    groupId = IsNull("groupId") ? CORB_ObjectId() : CORB_ObjectId(GetText("groupId").c_str());
    // The column holds local time. A null one gives 0 seconds.
    out.SetCreatedTime(
        static_cast<uint32_t>(iDBAR_FromLocalDateTime(GetTime("createdTm"), IsNull("createdTm")).seconds()));
    out.SetMaxSPEAssignedToPENum(static_cast<uint32_t>(GetUnsigned("maxSPEAssignedToPENum")));
    out.SetKind(static_cast<int32_t>(GetInteger("kindCd")));
    out.SetPageType(static_cast<int32_t>(GetInteger("pageTypeCd")));
    out.SetAPAbehaviourOnRIP(static_cast<int32_t>(GetInteger("APAbehaviourOnRIP")));
    PFIL_FileLocation root;
    // The root folder needs all three parts, unlike a location in a list: a single null column
    // refuses the jacket. The general information and the name are set above, so the error text
    // can say which jacket it was.
    if (!m_location->Read(root)) {
        Refuse(L"DBPS_JacketInfo", __LINE__,
               L"No root folder location stored for jacket ID " +
                   DBIF_UTF8ToWide(CORB_ObjectId(out.info.id).AsString().std()).std() + L", jacket name " +
                   out.GetName().std());
    }
    out.SetRootFolder(root);
    out.SetLocationListSeq(m_lists);
    out.SetNameUCBeforeRename(WideColumn(*this, "nameUCBeforeRename"));
    // The count takes the jacket's id from the record itself, so this step has to follow
    // SetGeneralInfo.
    out.isLayeredPdfVersioningJob = DBPS_CountLayerDefinitions(connection, out) != 0;
    return true;
}

DBPS_IterativeJacketInfoQuery::DBPS_IterativeJacketInfoQuery(const DBIF_Database& database,
                                                             const CORB_ObjectId& jacketId, int32_t viewKind)
    : DBIF_Query1ParamOperation<JCKD_JacketInfo>(database),
      m_reader(std::make_unique<DBPS_JacketInfo>(jacketId, viewKind))
{
}

DBPS_IterativeJacketInfoQuery::~DBPS_IterativeJacketInfoQuery() = default;

bool DBPS_IterativeJacketInfoQuery::Query(const DBIF_DBConnection& connection, JCKD_JacketInfo* out)
{
    // ReadNext reports the group id separately from the record; this query hands on the record
    // only, and the id ends here.
    CORB_ObjectId groupId;
    return m_reader->ReadNext(connection, *out, groupId);
}

bool DBPS_IterativeJacketInfoQuery::GetNext(JCKD_JacketInfo* out)
{
    Fetch(out);
    return Found();
}

void DBPS_ReadJacketLocationLists(const DBIF_DBConnection& connection, const std::string& jacketId, int32_t listKind,
                                  JCKD::idlLocationListSeq& out)
{
    // Emptied first, so a jacket without rows gives an empty sequence and not the lists the caller
    // passed in.
    out.length(0);
    DBIF_Table table = DBIF_TableFactory::GetTable("DBCS_JacketLocListItem_R", connection);
    DBIF_Selector selector(table);
    selector.Where("JckdId", jacketId);
    // The number of kinds is not a kind itself and selects no filter. Rows of several kinds then
    // arrive together, and ordering by kind ahead of the location number keeps each list's rows
    // adjacent, which StartsList depends on: a kind that came back later would open a second list.
    if (listKind != JCKD::JCKD_NumberOfLocationListKinds) {
        selector.Where("ListKind", static_cast<int64_t>(listKind));
    } else {
        selector.OrderBy("ListKind");
    }
    selector.OrderBy("LocationNumber");
    DBIF_DBCursor cursor = selector.Open(connection);
    DBPS_JacketLocationListItem item(cursor);
    CORBA::ULong lists = 0;
    // Two rows of kind 1 followed by one of kind 3 make two lists: the length goes to 1 and two
    // locations are added, then it goes to 2 and one is added. A kind without rows gets no entry,
    // so a list is known by its kind field and not by its position.
    while (item.Fetch()) {
        if (item.StartsList()) {
            out.length(++lists);
            out[lists - 1].kind = static_cast<JCKD::idlLocationListKind>(item.ListKind());
        }
        PFIL_FileLocation location = item.Location();
        TranslateVirtualServer(location);
        PFIL::idlFileLocationSeq& locations = out[lists - 1].locationSeq;
        CORBA::ULong count = locations.length();
        // A CORBA sequence does not grow on assignment, so the length is raised before the new
        // last element is written.
        locations.length(count + 1);
        locations[count] = location;
    }
}

int32_t DBPS_CountLayerDefinitions(const DBIF_DBConnection& connection, const JCKD_JacketInfo& jacket)
{
    DBIF_StoredProc procedure = DBIF_StoredProcFactory::GetStoredProc("DBCS_LayerDefinition_Count", connection);
    procedure.Set("pJckdId", CORB_ObjectId(jacket.info.id).AsString().std());
    // An output of the procedure: the run replaces this 0 with the count that is read back below.
    procedure.Set("pLayerCount", 0);
    procedure.Execute(connection);
    return static_cast<int32_t>(procedure.Get("pLayerCount").AsInteger());
}
