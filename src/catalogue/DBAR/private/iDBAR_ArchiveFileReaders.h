#pragma once
// Readers of the archive-file views: the files of one physical archive
// (the table "dbcs_archivefile" itself), the entries archived in one folder
// ("DBCS_PhyArchAndFilesAndPath_R", each row once), and the copies of one
// file with their physical archives ("DBCS_PhyArchAndFiles_R").
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBAR/DBAR_QueryPhysicalArchiveInfoAndArchiveFile.h"
#include "DBIF/DBIF_Selector.h"
#include "private/iDBAR_ViewCursor.h"
#include "rwtools/RWTime.h"

class DBAR_ArchiveFile;
class DBAR_ArchiveFileText;
class DBIF_DBConnection;
class DBIF_Selector;
class DBIF_Table;

// The positions of the archive-file columns in a query's rows, found once
// for all its rows. The UNC path is the view's column, or made from the
// table's server, share and path columns as the views make it.
class iDBAR_ArchiveFileColumns {
public:
    explicit iDBAR_ArchiveFileColumns(const DBIF_DBCursor& row, DBAR_CopyColumns columns = DBAR_CopyColumns::kAll);
    // The columns of the row into the record (creation date, primary data
    // size and skip flag are not read). A null owner path id reads as 0;
    // a row of a place only has no UNC path, path or owner (empty, 0).
    void Read(const DBIF_DBCursor& row, DBAR_ArchiveFile& out) const;
    // The values a verify reads: the UNC path as UTF-8 text, the location
    // decoded into the kept text, no owner.
    void Read(const DBIF_DBCursor& row, DBAR_ArchiveFileText& out) const;

private:
    // The UNC path's UTF-8 text, made in out when the row holds it in parts.
    void UncPath(const DBIF_DBCursor& row, std::string& out) const;


    int m_fileId, m_location, m_sizeGb, m_sizeRemainder, m_modified, m_crc, m_pathId, m_pathKind, m_owner;
    int m_uncPath, m_server, m_share, m_path;
};

class iDBAR_ArchiveFile {
public:
    iDBAR_ArchiveFile();
    virtual ~iDBAR_ArchiveFile();

    virtual void AddWhere(const DBIF_Table& table, DBIF_Selector& selector);
    virtual std::string GetViewName();
    bool ReadNext(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out);
    bool ReadNext(const DBIF_DBConnection& connection, DBAR_ArchiveFileText* out);

private:
    // The next row, its columns found at the first.
    bool Advance(const DBIF_DBConnection& connection);

    iDBAR_ViewCursor m_cursor;
    std::optional<iDBAR_ArchiveFileColumns> m_columns;
};

// Reads the table, not the view: the view's join with the registered
// files adds nothing the record holds.
class DBAR_RegisteredFilesOfPhysicalArchive : public iDBAR_ArchiveFile {
public:
    explicit DBAR_RegisteredFilesOfPhysicalArchive(const COMN_Guid& physicalArchiveId);
    void AddWhere(const DBIF_Table& table, DBIF_Selector& selector) override;
    std::string GetViewName() override;

private:
    COMN_Guid m_physicalArchiveId;
};

class DBAR_ArchivedFilesInDirectory : public iDBAR_ArchiveFile {
public:
    explicit DBAR_ArchivedFilesInDirectory(uint64_t directoryPathId);
    void AddWhere(const DBIF_Table& table, DBIF_Selector& selector) override;
    std::string GetViewName() override;

private:
    uint64_t m_directoryPathId;
};

// The positions of the physical archive columns of "DBCS_PhyArchAndFiles_R"
// in a query's rows, found once for all its rows. The rows of one archive
// carry the same archive values (one statement reads one state of the
// catalogue): the values decoded for the first rows of up to kArchivesKept
// archives are given again to their later rows without decoding them.
class iDBAR_PhysicalArchiveInfoColumns {
public:
    static constexpr size_t kArchivesKept = 64;

    // A row of a copy's place only has no archive size (0).
    explicit iDBAR_PhysicalArchiveInfoColumns(const DBIF_DBCursor& row,
                                              DBAR_CopyColumns columns = DBAR_CopyColumns::kAll);
    void Read(const DBIF_DBCursor& row, DBAR_PhysicalArchiveInfo& out);

private:
    int m_archiveId, m_mediumId, m_start, m_sizeGb, m_sizeRemainder;
    // By the archive id's text, in the order first met.
    std::vector<std::pair<std::string, DBAR_PhysicalArchiveInfo>> m_known;
};

// The copies of one registered file (by id, or by path id when the id is
// null): the latest first (optionally of one jacket), or those with one
// modification time and CRC.
class DBAR_PhysicalArchiveInfoAndArchiveFile {
public:
    DBAR_PhysicalArchiveInfoAndArchiveFile(const CORB_ObjectId& fileId, uint64_t pathId, const CORB_ObjectId& jacketId);
    DBAR_PhysicalArchiveInfoAndArchiveFile(const CORB_ObjectId& fileId, uint64_t pathId, const RWTime& modifiedTime,
                                           uint32_t crc);
    // The copies of every one of the files, file by file, each file's as
    // the first form gives them (kPlace: only their places' columns).
    DBAR_PhysicalArchiveInfoAndArchiveFile(std::vector<CORB_ObjectId> fileIds, DBAR_CopyColumns columns);

    bool ReadNext(const DBIF_DBConnection& connection, DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file);

private:
    // The copies of many files are asked with a list of ids whose size is
    // the next power of two, so that a few texts (made once per process
    // each) serve every batch and the session's statement cache finds them
    // prepared.
    size_t ListSize() const;
    // utcStart: the catalogue keeps the archives' starts without a zone.
    const std::string& TextForFiles(size_t size, bool utcStart) const;
    // The conditions of one file's query (on the tables' columns), in the
    // order their values are bound.
    std::vector<DBIF_Comparison> Conditions() const;
    // The query's text for these conditions, made once per process for
    // each shape (which conditions, which of them test for null, whether
    // the catalogue keeps the starts without a zone).
    const std::string& Text(const std::vector<DBIF_Comparison>& conditions, bool utcStart) const;

    iDBAR_ViewCursor m_cursor;
    std::optional<iDBAR_ArchiveFileColumns> m_columns;
    std::optional<iDBAR_PhysicalArchiveInfoColumns> m_archiveColumns;
    CORB_ObjectId m_fileId;
    uint64_t m_pathId;
    CORB_ObjectId m_jacketId;
    RWTime m_modifiedTime = RWTime(0UL);
    uint32_t m_crc = 0;
    bool m_latest;
    std::vector<CORB_ObjectId> m_fileIds;
    DBAR_CopyColumns m_copyColumns = DBAR_CopyColumns::kAll;
};
