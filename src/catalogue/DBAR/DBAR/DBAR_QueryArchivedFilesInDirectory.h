#pragma once
// The archived entries owned by one folder (its catalogue path id, not 0),
// each distinct row once, one per GetNext. The query keeps one read
// transaction (and connection) until it is destroyed.
#include <cstdint>
#include <memory>

#include "DBAR/DBAR_ArchiveFile.h"
#include "DBIF/DBIF_QueryOperation.h"

class DBAR_ArchivedFilesInDirectory;

class DBAR_QueryArchivedFilesInDirectory : public DBIF_Query1ParamOperation<DBAR_ArchiveFile> {
public:
    DBAR_QueryArchivedFilesInDirectory(const DBIF_Database& database, uint64_t directoryPathId);
    ~DBAR_QueryArchivedFilesInDirectory() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out) override;
    bool GetNext(DBAR_ArchiveFile* out);
    bool IsFirst() const { return m_isFirst; }

private:
    std::unique_ptr<DBAR_ArchivedFilesInDirectory> m_reader;
    bool m_isFirst = true;
};
