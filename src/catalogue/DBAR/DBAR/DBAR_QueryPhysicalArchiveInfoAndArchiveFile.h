#pragma once
// The archived copies of one file with their physical archives, one per
// GetNext. The file is its registered-file id, or its catalogue path id
// when the id is null. The first form gives the latest copies first (only
// those of the jacket when its id is not null); the second the copies with
// exactly that modification time (compared as local date-times) and CRC.
// The third gives the copies of many registered files in one statement,
// file by file (in the order of their id texts), each file's latest first
// as the first form gives them: a caller that needs the copies of a whole
// job asks once per batch of files instead of once per file. Asked for
// kPlace, its rows give only where each copy lies and which version it is
// (the archive's id, medium and start; the entry's file id, time, CRC,
// location and size; the rest empty or 0), the same rows in the same
// order, for less work a row: what a search for a copy to read reads.
// The query keeps one read transaction (and connection) until destroyed.
#include <cstdint>
#include <memory>
#include <vector>

#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBIF/DBIF_QueryOperation.h"
#include "idl/CORB.hh"
#include "rwtools/RWTime.h"

class DBAR_PhysicalArchiveInfoAndArchiveFile;

enum class DBAR_CopyColumns { kAll, kPlace };

class DBAR_QueryPhysicalArchiveInfoAndArchiveFile
    : public DBIF_Query2ParamOperation<DBAR_PhysicalArchiveInfo, DBAR_ArchiveFile> {
public:
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile(const DBIF_Database& database, const CORB::idlObjectId& fileId,
                                                uint64_t pathId, const CORB::idlObjectId& jacketId);
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile(const DBIF_Database& database, const CORB::idlObjectId& fileId,
                                                uint64_t pathId, const RWTime& modifiedTime, uint32_t crc);
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile(const DBIF_Database& database, std::vector<CORB_ObjectId> fileIds,
                                                DBAR_CopyColumns columns = DBAR_CopyColumns::kAll);
    ~DBAR_QueryPhysicalArchiveInfoAndArchiveFile() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file) override;
    bool GetNext(DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file);

private:
    std::unique_ptr<DBAR_PhysicalArchiveInfoAndArchiveFile> m_reader;
};
