/*
 * Reads media one by one, the constructor deciding which: each overload makes a different reader,
 * and Query and GetNext are the same for all of them. A new selection therefore needs only a
 * reader and a constructor.
 */
#include "DBAR/DBAR_QueryMedium.h"

#include "private/iDBAR_MediumReaders.h"

DBAR_QueryMedium::DBAR_QueryMedium(const DBIF_Database& database)
    : DBIF_Query1ParamOperation<DBAR_Medium>(database), m_reader(std::make_unique<DBAR_ArchiveMedium>())
{
}

DBAR_QueryMedium::DBAR_QueryMedium(const DBIF_Database& database, uint64_t minimumFreeBytes)
    : DBIF_Query1ParamOperation<DBAR_Medium>(database),
      m_reader(std::make_unique<DBAR_ArchiveMediumFreeSpace>(minimumFreeBytes))
{
}

DBAR_QueryMedium::DBAR_QueryMedium(const DBIF_Database& database, DBAR_EveryMedium)
    : DBIF_Query1ParamOperation<DBAR_Medium>(database), m_reader(std::make_unique<DBAR_ArchiveMediumEvery>())
{
}

DBAR_QueryMedium::DBAR_QueryMedium(const DBIF_Database& database, const COMN_Guid& mediumId)
    : DBIF_Query1ParamOperation<DBAR_Medium>(database), m_reader(std::make_unique<DBAR_ArchiveMediumId>(mediumId))
{
}

DBAR_QueryMedium::~DBAR_QueryMedium() = default;

bool DBAR_QueryMedium::Query(const DBIF_DBConnection& connection, DBAR_Medium* out)
{
    return m_reader->ReadNext(connection, out);
}

bool DBAR_QueryMedium::GetNext(DBAR_Medium* out)
{
    Fetch(out);
    return Found();
}

// Fetches just once from a query made for this id; the result is false if no medium was found, and
// out should be used only after true.
bool DBAR_GetMediumById(const DBIF_Database& database, const COMN_Guid& mediumId, DBAR_Medium* out)
{
    DBAR_QueryMedium query(database, mediumId);
    return query.GetNext(out);
}
