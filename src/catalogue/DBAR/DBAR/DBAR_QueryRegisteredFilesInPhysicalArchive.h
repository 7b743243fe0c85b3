#pragma once
// The archived entries of one physical archive, one per GetNext, in the
// order they were recorded. The query keeps one read transaction (and
// connection) until it is destroyed.
#include <memory>

#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_ArchiveFileText.h"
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

// The same entries, in the same order, as DBAR_ArchiveFileText: for a
// reader that makes its own object of every row (the verify).
class DBAR_QueryRegisteredFileTextsInPhysicalArchive : public DBIF_Query1ParamOperation<DBAR_ArchiveFileText> {
public:
    DBAR_QueryRegisteredFileTextsInPhysicalArchive(const DBIF_Database& database, const COMN_Guid& physicalArchiveId);
    ~DBAR_QueryRegisteredFileTextsInPhysicalArchive() override;

    bool Query(const DBIF_DBConnection& connection, DBAR_ArchiveFileText* out) override;
    bool GetNext(DBAR_ArchiveFileText* out);

private:
    std::unique_ptr<DBAR_RegisteredFilesOfPhysicalArchive> m_reader;
};
