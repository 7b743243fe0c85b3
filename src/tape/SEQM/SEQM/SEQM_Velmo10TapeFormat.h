#pragma once
// The Velmo 1.0 tape format ("Vesk Galvorin Archive Tape"): fixed-size
// little-endian records in 16384-byte blocks, each padded with zeros to the
// next block boundary.
//
//   medium:   medium header (1120 bytes), file mark, medium trailer
//   save set: save-set header; per file a file record and the file's backup
//             stream; the catalogue record with the text catalogue as its
//             data; the archive trailer and a file mark; then the medium
//             trailer again (the next save set overwrites it)
//
// Files are read and written through the backup readers and writers of
// the file-location layer; the hooks let callers (tests) supply their own.
#include <functional>
#include <memory>
#include <vector>

#include "SEQM/SEQM_TapeFormat.h"
#include "SEQM/SEQM_Velmo10Util.h"

class SEQM_StreamBuffer;
class FLSY_BackupRead;
class FLSY_BackupWrite;

// The catalogue's name of the format.
const wchar_t* SEQM_GetVelmo10FormatName();

// Where the format gets its backup readers, writers and stream sizes.
struct SEQM_Velmo10BackupHooks {
    std::function<std::unique_ptr<FLSY_BackupRead>(const wchar_t* path)> reader;
    // A null path asks for the verifying writer.
    std::function<std::unique_ptr<FLSY_BackupWrite>(const wchar_t* path)> writer;
    std::function<DWORD(const wchar_t* path, uint64_t* dataBytes, uint64_t* headerBytes, bool includeSecurity)> sizes;

    // The backup factory and FLSY_GetArchiveSizes.
    static SEQM_Velmo10BackupHooks Default();
};

class SEQM_Velmo10TapeFormat : public SEQM_TapeFormat {
public:
    SEQM_Velmo10TapeFormat(uint32_t blockSize, SEQM_StreamBuffer* stream,
                           SEQM_Velmo10BackupHooks hooks = SEQM_Velmo10BackupHooks::Default());

    uint64_t estimateSize(uint64_t bytes, uint32_t files, uint32_t folders) override;
    uint64_t spaceLeftAfter(uint64_t bytes, uint32_t files, uint32_t folders, uint64_t capacity) override;

    void writeTapeHeader(ARCH_ErrorCode& status, const GUID& mediumId, const std::wstring& mediumName,
                         std::string* label) override;
    void readTapeHeader(ARCH_ErrorCode& status, GUID& mediumId) override;
    void writeTapeTrailer(ARCH_ErrorCode& status, const GUID& mediumId, uint32_t value) override;
    void readTapeTrailer(ARCH_ErrorCode& status, uint32_t& value, GUID& mediumId) override;

    uint32_t maxMediaLabel(uint32_t& labelSize) override;
    uint32_t claimMediaLabel(const uint8_t* label, uint32_t size, SEQM_MediaLabelInfo& info) override;

    void positionAtEndOfData(ARCH_ErrorCode& status, uint32_t& value, uint64_t& endOfData, GUID& mediumId) override;

    // The metadata must name "Jacket Id", "Jacket Type", "Next Medium Id"
    // and "Next Medium Name" (the header's user data); without any of them
    // nothing is written and the status is 1054037.
    void writeSaveSetHeader(ARCH_ErrorCode& status, const std::wstring& logicalArchiveId,
                            const std::wstring& physicalArchiveId, const GUID& mediumId, const std::wstring& jobName,
                            const std::vector<std::wstring>& metadata, AMDM_MediumLocation& saveSetLocation,
                            uint32_t sequenceNumber) override;
    void writeFile(ARCH_ErrorCode& status, const std::wstring& accessPath, const std::wstring& archivedPath,
                   bool includeSecurity, bool isFile, AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                   ARCH_ErrorInjector* injector, FILETIME& creationTime, FILETIME& modifiedTime, uint64_t& archivedSize,
                   uint32_t& crc) override;
    void writeSaveSetTrailer(ARCH_ErrorCode& status, AMDM_MediumLocation& saveSetLocation,
                             ARCH_ErrorInjector* injector) override;

    void readSaveSetHeader(ARCH_ErrorCode& status, const AMDM_MediumLocation& saveSetLocation,
                           const std::wstring& physicalArchiveId) override;
    void readFile(ARCH_ErrorCode& status, const AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                  const std::wstring& archivedPath, const LFIL_NameAt* destination, ARCH_ErrorInjector* injector,
                  bool& includeSecurity, uint64_t& size, bool& isFile, uint32_t& crc, FILETIME* modifiedTime) override;
    void readSaveSetTrailer(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener) override;

    AMDM_MediumLocation* newLocation(bool forSaveSet) override;
    uint64_t blockOf(const AMDM_MediumLocation& saveSetLocation, uint64_t& block) override;
    void fillSaveSetLocation(uint64_t startBlock, AMDM_MediumLocation& saveSetLocation) override;

private:
    struct CatalogEntry {
        wchar_t type;
        std::wstring path;
        FILETIME modified;
        uint64_t dataBytes;
        uint64_t itemAddress;
    };

    // Writes a record (and file data) of the type; the catalogue entry is
    // kept for files only.
    void WriteFileRecord(ARCH_ErrorCode& status, uint32_t type, const std::wstring& accessPath,
                         const std::wstring& archivedPath, bool includeSecurity, AMDM_MediumLocation* fileLocation,
                         uint64_t setStart, ARCH_ErrorInjector* injector, FILETIME& creationTime,
                         FILETIME& modifiedTime, uint64_t& archivedSize, uint32_t& crc);
    DWORD CopyToTape(FLSY_BackupRead& reader, uint64_t total, ARCH_ErrorCode& status);
    DWORD CopyFromTape(FLSY_BackupWrite& writer, uint64_t total, ARCH_ErrorCode& status);
    // The catalogue text into a temporary file; its path, or empty.
    std::wstring WriteCatalogFile(ARCH_ErrorCode& status);
    void CheckCatalog(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener);
    // Writes the record and pads to the block: the stream's status.
    [[nodiscard]] DWORD WriteRecordPadded(const SEQM_Velmo10Record& record);
    DWORD ReadRecord(SEQM_Velmo10Record& record);
    // Reads a trailer record and checks what every trailer shares;
    // wrongCode is the code for a bad magic or version.
    bool ReadTrailerRecord(ARCH_ErrorCode& status, SEQM_Velmo10Record& record, uint32_t wrongCode);

    SEQM_StreamBuffer* m_stream;
    SEQM_Velmo10BackupHooks m_hooks;
    uint32_t m_counter = 0;
    std::vector<CatalogEntry> m_entries;
    uint64_t m_totalDataBytes = 0;
    std::wstring m_logicalId;
    std::wstring m_nextMediumId;
    uint64_t m_startBlock = 0;
    uint64_t m_setBlocks = 0;
};
