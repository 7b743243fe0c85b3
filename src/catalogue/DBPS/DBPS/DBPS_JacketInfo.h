#pragma once
// Jackets as the catalogue's views show them: one jacket record per row,
// with its location lists and whether it has layer definitions.
#include <cstdint>
#include <memory>
#include <string>

#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_QueryOperation.h"
#include "JCKD/JCKD_JacketInfo.h"

class CORB_ObjectId;
class DBIF_DBConnection;
class DBPS_FileLocationColumns;
class ELMD_GeneralInfo;

// Which view a jacket reader reads: every jacket, the active ones, those
// being renamed, those being destroyed (any other value reads every jacket).
inline constexpr int32_t DBPS_AllJacketsView = 0;
inline constexpr int32_t DBPS_ActiveJacketsView = 1;
inline constexpr int32_t DBPS_RenamedJacketsView = 2;
inline constexpr int32_t DBPS_DestroyedJacketsView = 3;

// "elmntId", "dbRowVersionId" and "procStateDBRowVersionId" of the
// cursor's current row.
class DBPS_GeneralInfoColumns {
public:
    explicit DBPS_GeneralInfoColumns(const DBIF_DBCursor& cursor) : m_cursor(cursor) {}
    void Read(ELMD_GeneralInfo& out) const;

private:
    const DBIF_DBCursor& m_cursor;
};

// One jacket view's rows for one jacket id. Read state: not opened, open,
// exhausted; once exhausted, ReadNext answers false without a query.
class DBPS_JacketInfo : public DBIF_DBCursor {
public:
    DBPS_JacketInfo(const CORB_ObjectId& jacketId, int32_t viewKind);
    ~DBPS_JacketInfo() override;

    // The next row into out (and its group id), or false at the end. A row
    // without a complete root folder, or with an invalid location-list
    // row, throws COMN_UnrecoverableException (COMN_MSG_GENERAL_ERROR)
    // after an error line; the record may be partly filled.
    bool ReadNext(const DBIF_DBConnection& connection, JCKD_JacketInfo& out, CORB_ObjectId& groupId);

private:
    enum State { kNotOpened, kOpen, kExhausted };

    void Open(const DBIF_DBConnection& connection);

    State m_state = kNotOpened;
    std::string m_jacketId;
    int32_t m_viewKind;
    std::unique_ptr<DBPS_GeneralInfoColumns> m_generalInfo;
    std::unique_ptr<DBPS_FileLocationColumns> m_location;
    JCKD::idlLocationListSeq m_lists;
};

// The query of one jacket's records, one per GetNext (view kind as above);
// it keeps one read transaction until it is destroyed.
class DBPS_IterativeJacketInfoQuery : public DBIF_Query1ParamOperation<JCKD_JacketInfo> {
public:
    DBPS_IterativeJacketInfoQuery(const DBIF_Database& database, const CORB_ObjectId& jacketId, int32_t viewKind);
    ~DBPS_IterativeJacketInfoQuery() override;

    bool Query(const DBIF_DBConnection& connection, JCKD_JacketInfo* out) override;
    bool GetNext(JCKD_JacketInfo* out);

private:
    std::unique_ptr<DBPS_JacketInfo> m_reader;
};

// The jacket's location lists, ordered by list kind, each list ordered by
// location number: list kind 0 or 1 reads that list only, 2 every list. A
// list kind without rows has no list. A location on a virtual server is
// translated to a front-end host that serves it, when one is found.
void DBPS_ReadJacketLocationLists(const DBIF_DBConnection& connection, const std::string& jacketId, int32_t listKind,
                                  JCKD::idlLocationListSeq& out);

// The number of layer definitions of the jacket ("DBCS_LayerDefinition_Count").
int32_t DBPS_CountLayerDefinitions(const DBIF_DBConnection& connection, const JCKD_JacketInfo& jacket);
