#include "private/iDBAR_ArchiveFileReaders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cwchar>
#include <mutex>

#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_ArchiveFileText.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_Selector.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "private/iDBAR_UtcStart.h"
#include "win32/Win32CodePage.h"

namespace {

// The copies of files read from the tables the view "DBCS_PhyArchAndFiles_R"
// joins, with only the columns their rows are read from: the entry's
// server, share and path as they are (the reader makes the UNC path of
// them as the view would), no jacket. SQLite carries every column of a row
// through the sort of the ORDER BY; the view's columns and its UNC path
// made in SQL cost a fifth of each row's step. The tables also give the
// archive's start without a zone to order by, which the view lacks.
const char kCopiesOfFiles[] =
    "SELECT p.physicalarchiveid AS PhysicalArchiveId, p.physicalarchivemedmid AS PhysicalArchiveMedmId,"
    " p.physicalarchivestartloc AS PhysicalArchiveStartLoc, p.physicalarchivesizegb AS PhysicalArchiveSizeGB,"
    " p.physicalarchivesizegbremainder AS PhysicalArchiveSizeGBRemainder, f.regfileid AS RegFileId,"
    " f.archivefilemodifieddtm AS ArchiveFileModifiedDtm, f.archivefilecrc AS ArchiveFileCRC,"
    " f.archivefilemedmloc AS ArchiveFileMedmLoc, f.archivefilesizegb AS ArchiveFileSizeGB,"
    " f.archivefilesizegbremainder AS ArchiveFileSizeGBRemainder, f.archivefileservername AS ArchiveFileServerName,"
    " f.archivefilesharename AS ArchiveFileShareName, f.archivefilepathname AS ArchiveFilePathName,"
    " f.archivefilepathid AS ArchiveFilePathId, f.archivefilepathkind AS ArchiveFilePathKind,"
    " f.archivefileownerpathid AS ArchiveFileOwnerPathId";
// Only a copy's place: its archive, medium and start, the entry's time,
// CRC, location and size. The same tables, conditions and order, so the
// same rows in the same order (SQLite's sort compares only the ORDER BY's
// terms, whatever else a row carries), with half the columns to carry.
const char kPlacesOfFiles[] =
    "SELECT p.physicalarchiveid AS PhysicalArchiveId, p.physicalarchivemedmid AS PhysicalArchiveMedmId,"
    " p.physicalarchivestartloc AS PhysicalArchiveStartLoc, f.regfileid AS RegFileId,"
    " f.archivefilemodifieddtm AS ArchiveFileModifiedDtm, f.archivefilecrc AS ArchiveFileCRC,"
    " f.archivefilemedmloc AS ArchiveFileMedmLoc, f.archivefilesizegb AS ArchiveFileSizeGB,"
    " f.archivefilesizegbremainder AS ArchiveFileSizeGBRemainder";
const char kCopiesFrom[] =
    " FROM dbcs_archivefile f JOIN dbcs_physicalarchive p ON p.physicalarchiveid = f.physicalarchiveid"
    " JOIN dbcs_logicalarchive l ON l.logicalarchiveid = p.logicalarchiveid WHERE ";

// A catalogue without schema step 5: latest first by the local start.
const char kLatestFirstByLocalStart[] = " l.logicalarchivecreatedtm DESC, f.archivefilemodifieddtm DESC";

// Latest first, where the catalogue keeps the archives' starts without a
// zone (step 5): by one key per copy, then the local start, then the
// entry's time. The key is the archive's start without a zone; for an
// archive recorded without it (before the upgrade, by an earlier build, by
// a program that ran across the upgrade, or a copy of such an archive,
// which keeps its source's none) it is the latest start without a zone of
// the file's copies whose archives began no later by their local starts,
// NULL (last) where there is none. So two copies that both have the start
// without a zone come by it, and one without it comes by the local starts
// against the others wherever those began in the order of their local
// starts (one zone). A key of each copy's own, whatever else the query
// reads, is one order (a rule "by the local starts where one of two has
// none" is not transitive across zones), the same for every form of the
// query; the subquery runs only for a copy without the start. `file` is
// the entries' column that tells the file's copies: the registered file's
// id, or the path id where the query asks by path id. Local starts are
// compared only with local starts, starts without a zone with their like:
// the text is the same on both backends (NULLS LAST too, where SQLite
// sorts a NULL below every value and PostgreSQL above).
std::string LatestFirst(const char* file, bool utcStart)
{
    if (!utcStart) return kLatestFirstByLocalStart;
    return std::string(" CASE WHEN l.logicalarchivecreateutcdtm IS NOT NULL THEN l.logicalarchivecreateutcdtm ELSE"
                       " (SELECT MAX(ul.logicalarchivecreateutcdtm) FROM dbcs_archivefile uf"
                       " JOIN dbcs_physicalarchive up ON up.physicalarchiveid = uf.physicalarchiveid"
                       " JOIN dbcs_logicalarchive ul ON ul.logicalarchiveid = up.logicalarchiveid"
                       " WHERE uf.") +
           file + " = f." + file +
           " AND ul.logicalarchivecreatedtm <= l.logicalarchivecreatedtm) END DESC NULLS LAST," +
           kLatestFirstByLocalStart;
}

}  // namespace

iDBAR_ArchiveFile::iDBAR_ArchiveFile() = default;
iDBAR_ArchiveFile::~iDBAR_ArchiveFile() = default;

void iDBAR_ArchiveFile::AddWhere(const DBIF_Table&, DBIF_Selector&) {}

std::string iDBAR_ArchiveFile::GetViewName() { return std::string(); }

bool iDBAR_ArchiveFile::Advance(const DBIF_DBConnection& connection)
{
    // The view's name is made only when the query opens, not for every row.
    const bool found = m_cursor.Next(connection, [this](const DBIF_DBConnection& on) {
        return iDBAR_ViewCursor::OpenView(
            on, GetViewName(), [this](const DBIF_Table& table, DBIF_Selector& selector) { AddWhere(table, selector); });
    });
    if (found && !m_columns) {
        m_columns.emplace(m_cursor.Row());
    }
    return found;
}

bool iDBAR_ArchiveFile::ReadNext(const DBIF_DBConnection& connection, DBAR_ArchiveFile* out)
{
    if (!Advance(connection)) {
        return false;
    }
    m_columns->Read(m_cursor.Row(), *out);
    return true;
}

bool iDBAR_ArchiveFile::ReadNext(const DBIF_DBConnection& connection, DBAR_ArchiveFileText* out)
{
    if (!Advance(connection)) {
        return false;
    }
    m_columns->Read(m_cursor.Row(), *out);
    return true;
}

iDBAR_ArchiveFileColumns::iDBAR_ArchiveFileColumns(const DBIF_DBCursor& row, DBAR_CopyColumns columns)
    : m_fileId(row.Index("RegFileId")), m_location(row.Index("ArchiveFileMedmLoc")),
      m_sizeGb(row.Index("ArchiveFileSizeGB")), m_sizeRemainder(row.Index("ArchiveFileSizeGBRemainder")),
      m_modified(row.Index("ArchiveFileModifiedDtm")), m_crc(row.Index("ArchiveFileCRC")), m_pathId(-1),
      m_pathKind(-1), m_owner(-1), m_uncPath(-1), m_server(-1), m_share(-1), m_path(-1)
{
    if (columns == DBAR_CopyColumns::kPlace) {
        return;
    }
    m_pathId = row.Index("ArchiveFilePathId");
    m_pathKind = row.Index("ArchiveFilePathKind");
    m_owner = row.Index("ArchiveFileOwnerPathId");
    if (row.HasColumn("ArchiveFileUNCPath")) {
        m_uncPath = row.Index("ArchiveFileUNCPath");
    } else if (row.HasColumn("ArchiveFileServerName")) {
        m_server = row.Index("ArchiveFileServerName");
        m_share = row.Index("ArchiveFileShareName");
        m_path = row.Index("ArchiveFilePathName");
    }
}

void iDBAR_ArchiveFileColumns::Read(const DBIF_DBCursor& row, DBAR_ArchiveFile& out) const
{
    out.SetFileIdFromText(std::string(row.TextAt(m_fileId)).c_str());
    out.SetMediumLocation(DBIF_UTF8ToWide(row.TextAt(m_location)));
    out.SetBytesWhenArchived(iDBAR_SizeAt(row, m_sizeGb, m_sizeRemainder));
    out.SetModifiedDateWhenArchive(iDBAR_FromLocalDateTime(row.TimeAt(m_modified), row.IsNullAt(m_modified)));
    out.SetCrcWhenArchived(static_cast<uint32_t>(row.UnsignedAt(m_crc)));
    if (m_pathId < 0) {
        // A place only.
        out.SetUncPath(RWWString());
        out.SetPathId(0);
        out.SetPathKind(0);
        out.SetOwnerPathId(0);
        return;
    }
    if (m_uncPath >= 0) {
        out.SetUncPath(DBIF_UTF8ToWide(row.TextAt(m_uncPath)));
    } else if (m_server >= 0) {
        std::string unc;
        UncPath(row, unc);
        out.SetUncPath(DBIF_UTF8ToWide(unc));
    } else {
        out.SetUncPath(RWWString());
    }
    out.SetPathId(row.UnsignedAt(m_pathId));
    out.SetPathKind(static_cast<int32_t>(row.IntegerAt(m_pathKind)));
    out.SetOwnerPathId(row.IsNullAt(m_owner) ? 0 : row.UnsignedAt(m_owner));
}

void iDBAR_ArchiveFileColumns::Read(const DBIF_DBCursor& row, DBAR_ArchiveFileText& out) const
{
    out.idText.assign(row.TextAt(m_fileId));
    // The text up to its first NUL, as DBIF_UTF8ToWide reads it.
    const std::string_view location = row.TextAt(m_location);
    out.location.clear();
    PlatformAppendWide(out.location, location.data(), location.size());
    out.location.resize(std::wcslen(out.location.c_str()));
    out.size = iDBAR_SizeAt(row, m_sizeGb, m_sizeRemainder);
    out.modified = iDBAR_FromLocalDateTime(row.TimeAt(m_modified), row.IsNullAt(m_modified));
    out.crc = static_cast<uint32_t>(row.UnsignedAt(m_crc));
    if (m_uncPath >= 0) {
        out.uncPath.assign(row.TextAt(m_uncPath));
    } else {
        UncPath(row, out.uncPath);
    }
    out.pathId = row.UnsignedAt(m_pathId);
    out.pathKind = static_cast<int32_t>(row.IntegerAt(m_pathKind));
}

void iDBAR_ArchiveFileColumns::UncPath(const DBIF_DBCursor& row, std::string& out) const
{
    out.clear();
    if (m_server < 0) {
        return;
    }
    // "\\server\share", then "\path" unless the path is empty.
    const std::string_view path = row.TextAt(m_path);
    out += "\\\\";
    out += row.TextAt(m_server);
    out += '\\';
    out += row.TextAt(m_share);
    if (!path.empty()) {
        out += '\\';
        out += path;
    }
}

DBAR_RegisteredFilesOfPhysicalArchive::DBAR_RegisteredFilesOfPhysicalArchive(const COMN_Guid& physicalArchiveId)
    : m_physicalArchiveId(physicalArchiveId)
{
}

void DBAR_RegisteredFilesOfPhysicalArchive::AddWhere(const DBIF_Table&, DBIF_Selector& selector)
{
    // In the order the entries were recorded, which is their order on the
    // medium.
    selector.Where("PhysicalArchiveId", m_physicalArchiveId.ToAscii85String()).OrderBy("ArchiveFileNo");
}

std::string DBAR_RegisteredFilesOfPhysicalArchive::GetViewName() { return "dbcs_archivefile"; }

DBAR_ArchivedFilesInDirectory::DBAR_ArchivedFilesInDirectory(uint64_t directoryPathId)
    : m_directoryPathId(directoryPathId)
{
}

void DBAR_ArchivedFilesInDirectory::AddWhere(const DBIF_Table&, DBIF_Selector& selector)
{
    selector.Where("ArchiveFileOwnerPathId", m_directoryPathId).Distinct();
}

std::string DBAR_ArchivedFilesInDirectory::GetViewName() { return "DBCS_PhyArchAndFilesAndPath_R"; }

iDBAR_PhysicalArchiveInfoColumns::iDBAR_PhysicalArchiveInfoColumns(const DBIF_DBCursor& row,
                                                                   DBAR_CopyColumns columns)
    : m_archiveId(row.Index("PhysicalArchiveId")), m_mediumId(row.Index("PhysicalArchiveMedmId")),
      m_start(row.Index("PhysicalArchiveStartLoc")), m_sizeGb(-1), m_sizeRemainder(-1)
{
    if (columns == DBAR_CopyColumns::kAll) {
        m_sizeGb = row.Index("PhysicalArchiveSizeGB");
        m_sizeRemainder = row.Index("PhysicalArchiveSizeGBRemainder");
    }
}

void iDBAR_PhysicalArchiveInfoColumns::Read(const DBIF_DBCursor& row, DBAR_PhysicalArchiveInfo& out)
{
    const std::string_view archive = row.TextAt(m_archiveId);
    for (const auto& [text, info] : m_known) {
        if (text == archive) {
            out = info;
            return;
        }
    }
    // Only values read in full are kept: an id that is no id (refused, or
    // left as it was) is read, and met, again at every row of its archive.
    const std::string text(archive);
    const bool archiveRead = out.SetArchiveIdFromText(text.c_str());
    const bool mediumRead = out.SetMediumIdFromText(std::string(row.TextAt(m_mediumId)).c_str());
    out.SetStartLocation(DBIF_UTF8ToWide(row.TextAt(m_start)));
    out.SetTotalBytes(m_sizeGb < 0 ? 0 : iDBAR_SizeAt(row, m_sizeGb, m_sizeRemainder));
    if (archiveRead && mediumRead && m_known.size() < kArchivesKept) {
        m_known.emplace_back(text, out);
    }
}

DBAR_PhysicalArchiveInfoAndArchiveFile::DBAR_PhysicalArchiveInfoAndArchiveFile(const CORB_ObjectId& fileId,
                                                                               uint64_t pathId,
                                                                               const CORB_ObjectId& jacketId)
    : m_fileId(fileId), m_pathId(pathId), m_jacketId(jacketId), m_latest(true)
{
}

DBAR_PhysicalArchiveInfoAndArchiveFile::DBAR_PhysicalArchiveInfoAndArchiveFile(const CORB_ObjectId& fileId,
                                                                               uint64_t pathId,
                                                                               const RWTime& modifiedTime, uint32_t crc)
    : m_fileId(fileId), m_pathId(pathId), m_modifiedTime(modifiedTime), m_crc(crc), m_latest(false)
{
}

DBAR_PhysicalArchiveInfoAndArchiveFile::DBAR_PhysicalArchiveInfoAndArchiveFile(std::vector<CORB_ObjectId> fileIds,
                                                                               DBAR_CopyColumns columns)
    : m_pathId(0), m_latest(true), m_fileIds(std::move(fileIds)), m_copyColumns(columns)
{
}

size_t DBAR_PhysicalArchiveInfoAndArchiveFile::ListSize() const
{
    return std::bit_ceil(std::max<size_t>(m_fileIds.size(), 1));
}

const std::string& DBAR_PhysicalArchiveInfoAndArchiveFile::TextForFiles(size_t size, bool utcStart) const
{
    const bool place = m_copyColumns == DBAR_CopyColumns::kPlace;
    const int shape = std::countr_zero(size) + (place ? 64 : 0) + (utcStart ? 128 : 0);
    static std::mutex lock;
    static std::array<std::string, 256> texts;
    std::lock_guard<std::mutex> hold(lock);
    std::string& text = texts[shape];
    if (text.empty()) {
        text = place ? kPlacesOfFiles : kCopiesOfFiles;
        text += kCopiesFrom;
        text += "f.regfileid IN (?";
        for (size_t i = 1; i < size; ++i) {
            text += ", ?";
        }
        text += ") ORDER BY f.regfileid,";
        text += LatestFirst("regfileid", utcStart);
    }
    return text;
}

std::vector<DBIF_Comparison> DBAR_PhysicalArchiveInfoAndArchiveFile::Conditions() const
{
    std::vector<DBIF_Comparison> conditions;
    if (!m_fileId.IsNull()) {
        conditions.emplace_back("f.regfileid", "=", m_fileId.AsString().std());
    } else {
        conditions.emplace_back("f.archivefilepathid", "=", m_pathId);
    }
    if (!m_latest) {
        conditions.emplace_back("f.archivefilecrc", "=", m_crc);
        conditions.emplace_back("f.archivefilemodifieddtm", "=", iDBAR_ToLocalDateTime(m_modifiedTime));
    } else if (!m_jacketId.IsNull()) {
        conditions.emplace_back("l.jckdid", "=", m_jacketId.AsString().std());
    }
    return conditions;
}

const std::string& DBAR_PhysicalArchiveInfoAndArchiveFile::Text(const std::vector<DBIF_Comparison>& conditions,
                                                                bool utcStart) const
{
    // Shape: by id or by path id, latest or one version, a jacket or not,
    // for each of the (at most three) values whether it is null, and
    // whether the catalogue keeps the starts without a zone.
    unsigned shape = (m_fileId.IsNull() ? 1u : 0u) | (m_latest ? 2u : 0u) | (m_jacketId.IsNull() ? 0u : 4u);
    for (size_t i = 0; i < conditions.size(); ++i) {
        shape |= conditions[i].value.IsNull() ? 8u << i : 0u;
    }
    shape |= utcStart ? 64u : 0u;
    static std::mutex lock;
    static std::array<std::string, 128> texts;
    std::lock_guard<std::mutex> hold(lock);
    std::string& text = texts[shape];
    if (text.empty()) {
        text = kCopiesOfFiles;
        text += kCopiesFrom;
        for (size_t i = 0; i < conditions.size(); ++i) {
            text += i == 0 ? "" : " AND ";
            text += conditions[i].column;
            text += conditions[i].value.IsNull() ? " IS NULL" : " = ?";
        }
        if (m_latest) {
            text += " ORDER BY";
            text += LatestFirst(m_fileId.IsNull() ? "archivefilepathid" : "regfileid", utcStart);
        }
    }
    return text;
}

bool DBAR_PhysicalArchiveInfoAndArchiveFile::ReadNext(const DBIF_DBConnection& connection,
                                                      DBAR_PhysicalArchiveInfo* info, DBAR_ArchiveFile* file)
{
    // The copies of many files at once: one text for each size of list.
    const iDBAR_ViewCursor::Open openForFiles = [this](const DBIF_DBConnection& on) {
        const size_t size = ListSize();
        std::vector<DBIF_Value> values;
        values.reserve(size);
        for (const CORB_ObjectId& id : m_fileIds) {
            values.emplace_back(id.AsString().std());
        }
        // The list is filled up with its last id: a repeated id adds no row.
        while (values.size() < size) {
            values.push_back(values.back());
        }
        return on.Select(TextForFiles(size, iDBAR_HasUtcStart(on)), values);
    };
    // One file's: the text of its shape, made once.
    const iDBAR_ViewCursor::Open openForOne = [this](const DBIF_DBConnection& on) {
        const std::vector<DBIF_Comparison> conditions = Conditions();
        // Bound as the selector binds them: a null value is tested with
        // IS NULL in the text and binds nothing.
        std::vector<DBIF_Value> values;
        for (const DBIF_Comparison& condition : conditions) {
            if (!condition.value.IsNull()) {
                values.push_back(condition.value);
            }
        }
        return on.Select(Text(conditions, iDBAR_HasUtcStart(on)), values);
    };
    bool found = m_cursor.Next(connection, m_fileIds.empty() ? openForOne : openForFiles);
    if (found) {
        if (!m_columns) {
            m_columns.emplace(m_cursor.Row(), m_copyColumns);
            m_archiveColumns.emplace(m_cursor.Row(), m_copyColumns);
        }
        m_columns->Read(m_cursor.Row(), *file);
        m_archiveColumns->Read(m_cursor.Row(), *info);
    }
    return found;
}
