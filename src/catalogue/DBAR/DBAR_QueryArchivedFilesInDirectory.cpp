/*
 * Reads the archived files of one directory, given by the id of its path, one file for each
 * GetNext. The reader made in the constructor does the work and keeps its place between calls, so
 * one object serves one walk.
 */
#include "DBAR/DBAR_QueryArchivedFilesInDirectory.h"

#include "diag/DIAG_Assert.h"
#include "private/iDBAR_ArchiveFileReaders.h"

DBAR_QueryArchivedFilesInDirectory::DBAR_QueryArchivedFilesInDirectory(const DBIF_Database& database,
                                                                       uint64_t directoryPathId)
    : DBIF_Query1ParamOperation<DBAR_ArchiveFile>(database),
      m_reader(std::make_unique<DBAR_ArchivedFilesInDirectory>(directoryPathId))
{
    // An id of 0 stands for no directory and is reported as a failed assertion, after the reader
    // has already been made with it.
    if (directoryPathId == 0) {
        DIAG_OnAssertFailure(L"dirId != 0", nullptr, L"DBAR_QueryArchivedFilesInDirectory", __LINE__);
    }
}

DBAR_QueryArchivedFilesInDirectory::~DBAR_QueryArchivedFilesInDirectory() = default;

bool DBAR_QueryArchivedFilesInDirectory::Query(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out)
{
    return m_reader->ReadNext(connection, out);
}

bool DBAR_QueryArchivedFilesInDirectory::GetNext(DBAR_ArchiveFile* out)
{
    m_isFirst = false;
    Fetch(out);
    return Found();
}
