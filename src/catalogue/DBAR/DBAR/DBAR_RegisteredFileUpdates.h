#pragma once
// Brings a registered file's record up to date when more is known about
// the file: its state, or its attributes with an archive state. Each call
// is one transaction of its own, or part of the thread's when the caller
// holds one. A file the catalogue does not hold is not an error: nothing
// changes. Database errors arrive as exceptions.
#include <cstdint>

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_Database.h"
#include "rwtools/RWTime.h"

class DBIF_DBConnection;

// Sets the file state to 1.
void DBAR_SetRegisteredFileState(const DBIF_Database& database, const CORB_ObjectId& fileId);
// Writes the size (2^32 or more is written as 2^32 - 1 with a warning
// entry), the creation and modification times and the archive state, with
// file state 0.
void DBAR_UpdateRegisteredFileAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint64_t size,
                                           const RWTime& creationTime, const RWTime& modificationTime,
                                           int32_t archiveState);

// The values of one update and the unit of work that writes them.
class RegFileUpdateHelper {
public:
    RegFileUpdateHelper();

    void UpdateState(const DBIF_Database& database, const CORB_ObjectId& fileId, int32_t fileState);
    void UpdateAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint32_t size,
                            const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                            int32_t archiveState);

private:
    void WriteState(const DBIF_DBConnection& connection);
    void WriteAfterArchive(const DBIF_DBConnection& connection);
    void Run(const DBIF_Database& database, void (RegFileUpdateHelper::*work)(const DBIF_DBConnection&));

    CORB_ObjectId m_fileId;
    uint32_t m_size = 0;
    RWTime m_creationTime;
    RWTime m_modificationTime;
    int32_t m_archiveState = 1;
    int32_t m_fileState = 0;
};

// "DBCS_RegRetrieveUpdate_U" with the values given.
void iDBAR_RegRetrieveUpdate(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t size,
                             const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                             int32_t archiveState);
