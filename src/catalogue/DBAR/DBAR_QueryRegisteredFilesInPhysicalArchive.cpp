/*
 * Reads the registered files of one physical archive, one for each GetNext, either as file objects
 * or as their texts. Both classes make the same reader for the archive's id, and the type of the
 * output object picks the ReadNext overload. The reader keeps its place between calls, so a second
 * walk needs a new query object.
 */
#include "DBAR/DBAR_QueryRegisteredFilesInPhysicalArchive.h"

#include "private/iDBAR_ArchiveFileReaders.h"

DBAR_QueryRegisteredFilesInPhysicalArchive::DBAR_QueryRegisteredFilesInPhysicalArchive(
    const DBIF_Database& database, const COMN_Guid& physicalArchiveId)
    : DBIF_Query1ParamOperation<DBAR_ArchiveFile>(database),
      m_reader(std::make_unique<DBAR_RegisteredFilesOfPhysicalArchive>(physicalArchiveId))
{
}

DBAR_QueryRegisteredFilesInPhysicalArchive::~DBAR_QueryRegisteredFilesInPhysicalArchive() = default;

bool DBAR_QueryRegisteredFilesInPhysicalArchive::Query(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out)
{
    return m_reader->ReadNext(connection, out);
}

bool DBAR_QueryRegisteredFilesInPhysicalArchive::GetNext(DBAR_ArchiveFile* out)
{
    m_isFirst = false;
    Fetch(out);
    return Found();
}

// The counterpart that fills DBAR_ArchiveFileText; the selection of files is the same as above, so
// a change to the reader affects both.
DBAR_QueryRegisteredFileTextsInPhysicalArchive::DBAR_QueryRegisteredFileTextsInPhysicalArchive(
    const DBIF_Database& database, const COMN_Guid& physicalArchiveId)
    : DBIF_Query1ParamOperation<DBAR_ArchiveFileText>(database),
      m_reader(std::make_unique<DBAR_RegisteredFilesOfPhysicalArchive>(physicalArchiveId))
{
}

DBAR_QueryRegisteredFileTextsInPhysicalArchive::~DBAR_QueryRegisteredFileTextsInPhysicalArchive() = default;

bool DBAR_QueryRegisteredFileTextsInPhysicalArchive::Query(const DBIF_DBConnection& connection,
                                                           DBAR_ArchiveFileText* out)
{
    return m_reader->ReadNext(connection, out);
}

bool DBAR_QueryRegisteredFileTextsInPhysicalArchive::GetNext(DBAR_ArchiveFileText* out)
{
    Fetch(out);
    return Found();
}
