#pragma once
// The archived entries of one physical archive, one per GetNext, in the
// order they were recorded. The query keeps one read transaction (and
// connection) until it is destroyed.
#include <memory>

#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBIF/DBIF_QueryOperation.h"

class DBAR_RegisteredFilesOfPhysicalArchive;

class DBAR_QueryRegisteredFilesInPhysicalArchive : public DBIF_Query1ParamOperation<DBAR_ArchiveFile> {
public:
    DBAR_QueryRegisteredFilesInPhysicalArchive(const DBIF_Database& database, const COMN_Guid& physicalArchiveId);
    ~DBAR_QueryRegisteredFilesInPhysicalArchive() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out) override;
    bool GetNext(DBAR_ArchiveFile* out);
    // True until the first GetNext, whatever it found.
    bool IsFirst() const { return m_isFirst; }

private:
    std::unique_ptr<DBAR_RegisteredFilesOfPhysicalArchive> m_reader;
    bool m_isFirst = true;
};
