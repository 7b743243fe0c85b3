#pragma once
// One file or folder as stored in one physical archive: where it lies on
// the medium, its size, path, times and CRC when archived, its catalogue
// path ids, and whether registering the archive updates the registered
// file. A plain value: no database state, copied freely.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWTime.h"
#include "rwtools/RWWString.h"

// The most characters of a medium location in its stored form, and the
// characters of the location-type prefix at its start.
constexpr int DBAR_MAX_LOCATION_WCHARS = 264;
constexpr int DBAR_LOCATION_TYPE_WCHARS = 4;

class DBAR_ArchiveFile {
public:
    // Path kinds.
    static constexpr int32_t kPathKindFile = 1;
    static constexpr int32_t kPathKindFolder = 2;

    DBAR_ArchiveFile();
    virtual ~DBAR_ArchiveFile();
    DBAR_ArchiveFile(const DBAR_ArchiveFile&) = default;
    DBAR_ArchiveFile& operator=(const DBAR_ArchiveFile&) = default;

    // The registered file this entry archives; null for an entry that is
    // not a registered file.
    const COMN_Guid& GetFileId() const { return m_fileId; }
    void SetFileId(const COMN_Guid& id) { m_fileId = id; }
    // Parses the catalogue's text form; an exception of the parser passes
    // on after the error entry "Invalid file id: '<text>'".
    bool SetFileIdFromText(const char* text);
    // The same parse into any id.
    static bool FileIdFromText(COMN_Guid& id, const char* text);

    // Where the entry lies on the medium (the stored form of a location).
    const RWWString& GetMediumLocation() const { return m_mediumLocation; }
    void SetMediumLocation(const RWWString& location) { m_mediumLocation = location; }

    // Bytes the entry occupies in the archive.
    bool IsBytesWhenArchivedValid() const { return m_isBytesWhenArchivedValid; }
    uint64_t GetSize() const { return m_bytesWhenArchived; }
    void SetBytesWhenArchived(uint64_t bytes);

    // The entry's path when it was archived, as a UNC path.
    const RWWString& GetUncPath() const { return m_uncPath; }
    void SetUncPath(const RWWString& path) { m_uncPath = path; }

    const RWTime& GetModifiedTime() const { return m_modifiedDateWhenArchive; }
    void SetModifiedDateWhenArchive(const RWTime& time) { m_modifiedDateWhenArchive = time; }
    const RWTime& GetCreationTime() const { return m_creationDateWhenArchive; }
    void SetCreationDateWhenArchive(const RWTime& time) { m_creationDateWhenArchive = time; }

    bool IsCrcWhenArchivedValid() const { return m_isCrcWhenArchivedValid; }
    uint32_t GetCrc() const { return m_crcWhenArchived; }
    void SetCrcWhenArchived(uint32_t crc);

    bool GetSkipRegisteredFileUpdate() const { return m_skipRegisteredFileUpdate; }
    void SetSkipRegisteredFileUpdate(bool skip) { m_skipRegisteredFileUpdate = skip; }

    int32_t GetPathKind() const { return m_pathKind; }
    void SetPathKind(int32_t kind) { m_pathKind = kind; }
    uint64_t GetPathId() const { return m_pathId; }
    void SetPathId(uint64_t id) { m_pathId = id; }
    // The folder that owns the entry (0: not owned by a folder).
    uint64_t GetOwnerPathId() const { return m_ownerPathId; }
    void SetOwnerPathId(uint64_t id) { m_ownerPathId = id; }

    // The size of the file's primary data when archived: the size written
    // back to the registered file. Reading it unset reports the assertion.
    bool IsPrimaryDataSizeValid() const { return m_isPrimaryDataSizeWhenArchivedValid; }
    uint64_t GetPrimaryDataSize() const;
    void SetPrimaryDataSize(uint64_t size);

    // Every test runs and writes a debug line when it fails: the location
    // (1 to 264 characters), the size, the CRC, the modified time, the path
    // kind, a file id or an owner; the path id and the creation time only
    // when asked for.
    bool IsValid(bool checkCreationDate, bool checkPathId) const;

private:
    COMN_Guid m_fileId;
    RWWString m_mediumLocation;
    bool m_isBytesWhenArchivedValid = false;
    uint64_t m_bytesWhenArchived = 0;
    RWWString m_uncPath;
    RWTime m_modifiedDateWhenArchive = RWTime(0UL);
    RWTime m_creationDateWhenArchive = RWTime(0UL);
    bool m_isCrcWhenArchivedValid = false;
    uint32_t m_crcWhenArchived = 0;
    bool m_skipRegisteredFileUpdate = false;
    int32_t m_pathKind = 0;
    uint64_t m_pathId = 0;
    uint64_t m_ownerPathId = 0;
    bool m_isPrimaryDataSizeWhenArchivedValid = false;
    uint64_t m_primaryDataSizeWhenArchived = 0;
};
