#pragma once
// Media of the catalogue, one per GetNext: all media with free space (most
// free first), those with at least a given free space (least free first),
// every medium (by name), or the one medium of an id. The query keeps one
// read transaction (and connection) until it is destroyed.
#include <cstdint>
#include <memory>

#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_Medium.h"
#include "DBIF/DBIF_QueryOperation.h"

class DBAR_ArchiveMedium;

// Picks the query of every medium, full ones too.
struct DBAR_EveryMedium {};

class DBAR_QueryMedium : public DBIF_Query1ParamOperation<DBAR_Medium> {
public:
    explicit DBAR_QueryMedium(const DBIF_Database& database);
    DBAR_QueryMedium(const DBIF_Database& database, uint64_t minimumFreeBytes);
    DBAR_QueryMedium(const DBIF_Database& database, DBAR_EveryMedium);
    DBAR_QueryMedium(const DBIF_Database& database, const COMN_Guid& mediumId);
    ~DBAR_QueryMedium() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_Medium* out) override;
    // The next medium, or false at the end (and after it, without asking
    // the catalogue again).
    bool GetNext(DBAR_Medium* out);

private:
    std::unique_ptr<DBAR_ArchiveMedium> m_reader;
};

// The medium of the id; false when the catalogue has none.
bool DBAR_GetMediumById(const DBIF_Database& database, const COMN_Guid& mediumId, DBAR_Medium* out);
