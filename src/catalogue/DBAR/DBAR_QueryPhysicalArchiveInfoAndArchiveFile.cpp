/*
 * Reads pairs of physical archive data and archive file, each GetNext filling both objects
 * together. The constructors differ only in how they select the files: by file id, path and
 * jacket, by file id, path, modification time and checksum, or by a list of file ids. All three
 * make the same reader class, which keeps its place between calls.
 */
#include "DBAR/DBAR_QueryPhysicalArchiveInfoAndArchiveFile.h"

#include "CORB/CORB_ObjectId.h"
#include "private/iDBAR_ArchiveFileReaders.h"

DBAR_QueryPhysicalArchiveInfoAndArchiveFile::DBAR_QueryPhysicalArchiveInfoAndArchiveFile(
    const DBIF_Database& database, const CORB::idlObjectId& fileId, uint64_t pathId, const CORB::idlObjectId& jacketId)
    : DBIF_Query2ParamOperation<DBAR_PhysicalArchiveInfo, DBAR_ArchiveFile>(database),
      m_reader(std::make_unique<DBAR_PhysicalArchiveInfoAndArchiveFile>(CORB_ObjectId(fileId), pathId,
                                                                        CORB_ObjectId(jacketId)))
{
}

DBAR_QueryPhysicalArchiveInfoAndArchiveFile::DBAR_QueryPhysicalArchiveInfoAndArchiveFile(
    const DBIF_Database& database, const CORB::idlObjectId& fileId, uint64_t pathId, const RWTime& modifiedTime,
    uint32_t crc)
    : DBIF_Query2ParamOperation<DBAR_PhysicalArchiveInfo, DBAR_ArchiveFile>(database),
      m_reader(
          std::make_unique<DBAR_PhysicalArchiveInfoAndArchiveFile>(CORB_ObjectId(fileId), pathId, modifiedTime, crc))
{
}

// Takes the list by value and moves it on to the reader, so a caller that no longer needs its ids
// can move them in and save a copy of the whole list.
DBAR_QueryPhysicalArchiveInfoAndArchiveFile::DBAR_QueryPhysicalArchiveInfoAndArchiveFile(
    const DBIF_Database& database, std::vector<CORB_ObjectId> fileIds, DBAR_CopyColumns columns)
    : DBIF_Query2ParamOperation<DBAR_PhysicalArchiveInfo, DBAR_ArchiveFile>(database),
      m_reader(std::make_unique<DBAR_PhysicalArchiveInfoAndArchiveFile>(std::move(fileIds), columns))
{
}

DBAR_QueryPhysicalArchiveInfoAndArchiveFile::~DBAR_QueryPhysicalArchiveInfoAndArchiveFile() = default;

bool DBAR_QueryPhysicalArchiveInfoAndArchiveFile::Query(const DBIF_DBConnection& connection,
                                                        DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file)
{
    return m_reader->ReadNext(connection, info, file);
}

// Use the two objects only after true; they belong together, as a single ReadNext call fills both.
bool DBAR_QueryPhysicalArchiveInfoAndArchiveFile::GetNext(DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file)
{
    Fetch(info, file);
    return Found();
}
