#pragma once
// The on-medium format through which the sequential media I/O writes, reads
// and checks save sets. A format is made for one medium, keeps a plain
// pointer to the media I/O's stream buffer and does all its I/O through it;
// it never opens, closes or owns the device.
//
// Every reading or writing operation reports an ARCH_ErrorCode through its
// first (out) argument: stream and device failures with kind 2, disk-side
// file failures with kind 1, format violations with the archive codes and
// kind 5. Callers use the non-virtual fronts instead (WriteFile for
// writeFile and so on): each returns that status, which the compiler makes
// them look at, and gathers the outputs in one struct; formats implement
// the virtual operations.
//
// Calling order every format accepts:
// - new medium: position to block 0, writeTapeHeader, writeTapeTrailer,
//   flush;
// - writing a save set: position to the end of data, positionAtEndOfData,
//   newLocation(true) and fillSaveSetLocation, start a stream item at the
//   start block, writeSaveSetHeader, per file newLocation(false) and
//   writeFile, writeSaveSetTrailer, writeTapeTrailer, flush;
// - verifying: blockOf, start an item at the start block,
//   readSaveSetHeader, readFile without destination per file,
//   readSaveSetTrailer (and readTapeTrailer for a full verify);
// - retrieving: blockOf, start an item at the start block,
//   readSaveSetHeader, readFile with a destination per file;
// - the medium id alone: position to block 0, readTapeHeader;
// - the media label library: maxMediaLabel, then claimMediaLabel.
//
// writeSaveSetHeader starts the per-set state that writeFile extends and
// writeSaveSetTrailer consumes; the reading operations keep no state across
// save sets. The order of the virtual operations is part of the contract.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ARCH/ARCH_ErrorCode.h"
#include "LFIL/LFIL_NameAt.h"
#include "locations/AMDM_MediumLocation.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

struct ARCH_ErrorInjector;

// The media label description the removable-storage library keeps for a
// recognised label: its type, its id bytes and a description for people.
struct SEQM_MediaLabelInfo {
    wchar_t LabelType[64];
    uint32_t LabelIDSize;
    uint8_t LabelID[256];
    wchar_t LabelAppDescr[256];
};

// One entry of a save set's on-medium catalogue: the archived path and
// where the item lies.
struct SEQM_TapeCatalogEntry {
    std::wstring path;
    AMDM_MediumLocation::Ptr location;
};

// Asked about every catalogue entry while a save set's catalogue is
// checked; true when the entry agrees with the save set. Lenient entries
// (folders) may be missing from the save set.
class SEQM_TapeCatalogNotify {
public:
    virtual ~SEQM_TapeCatalogNotify() = default;
    virtual bool CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool lenient) = 0;
};

// What positionAtEndOfData finds: the format's value, the block where the
// next save set starts (set it to the end of data before the call) and the
// medium id on the medium.
struct SEQM_EndOfData {
    uint32_t value = 0;
    uint64_t block = 0;
    GUID mediumId{};
};

// What readTapeTrailer reads besides its status.
struct SEQM_TapeTrailer {
    uint32_t value = 0;
    GUID mediumId{};
};

// What writeFile answers of a file written: its creation time, its
// modification time (set it before the call: non-zero is recorded as
// given, zero takes the file's), the archived byte count and the CRC-32 of
// the archived data.
struct SEQM_WrittenFile {
    FILETIME creationTime{};
    FILETIME modifiedTime{};
    uint64_t archivedSize = 0;
    uint32_t crc = 0;
};

// What readFile answers of a file read back: the header's flags, the size
// and CRC-32 of the data read, and the archived modification time when it
// was asked for.
struct SEQM_FileRead {
    bool includesSecurity = false;
    uint64_t size = 0;
    bool isFile = true;
    uint32_t crc = 0;
    FILETIME modifiedTime{};
};

class SEQM_TapeFormat {
public:
    explicit SEQM_TapeFormat(uint32_t blockSize) : m_blockSize(blockSize) {}
    SEQM_TapeFormat(const SEQM_TapeFormat&) = delete;
    SEQM_TapeFormat& operator=(const SEQM_TapeFormat&) = delete;

    // Frees the format's own state, not the stream.
    virtual ~SEQM_TapeFormat() = default;

    // Called with the block size the device settled on for an opened .bkf
    // file or tape.
    virtual void setBlockSize(uint32_t blockSize) { m_blockSize = blockSize; }
    uint32_t blockSize() const { return m_blockSize; }

    // Bytes a save set of that content takes on the medium, with every
    // header, trailer, pad and its catalogue.
    virtual uint64_t estimateSize(uint64_t bytes, uint32_t files, uint32_t folders) = 0;
    // The capacity left behind such a save set; 0 when it does not fit.
    virtual uint64_t spaceLeftAfter(uint64_t bytes, uint32_t files, uint32_t folders, uint64_t capacity) = 0;

    // Writes the medium label at the current position (block 0) and a file
    // mark; label, when given, receives the label bytes.
    virtual void writeTapeHeader(ARCH_ErrorCode& status, const GUID& mediumId, const std::wstring& mediumName,
                                 std::string* label) = 0;
    // Reads the medium label at the current position.
    virtual void readTapeHeader(ARCH_ErrorCode& status, GUID& mediumId) = 0;
    // Writes what the format keeps behind the last save set (callers pass
    // value 0).
    virtual void writeTapeTrailer(ARCH_ErrorCode& status, const GUID& mediumId, uint32_t value) = 0;
    // Reads and checks what follows a save set's trailer.
    virtual void readTapeTrailer(ARCH_ErrorCode& status, uint32_t& value, GUID& mediumId) = 0;

    // The size of the label the media label library reads; answers 0.
    virtual uint32_t maxMediaLabel(uint32_t& labelSize) = 0;
    // 0 with info filled when the bytes are this format's label, else 11
    // (ERROR_BAD_FORMAT).
    virtual uint32_t claimMediaLabel(const uint8_t* label, uint32_t size, SEQM_MediaLabelInfo& info) = 0;

    // Called with the stream at the end of data: finds where the next save
    // set starts (endOfData in and out), positions the stream there and
    // returns the medium id found. 1054001 means the end was not recognised
    // but appending at the end of data is possible.
    virtual void positionAtEndOfData(ARCH_ErrorCode& status, uint32_t& value, uint64_t& endOfData,
                                     GUID& mediumId) = 0;

    // Writes the save set's header at the current position (its start
    // block) and starts the per-set state.
    virtual void writeSaveSetHeader(ARCH_ErrorCode& status, const std::wstring& logicalArchiveId,
                                    const std::wstring& physicalArchiveId, const GUID& mediumId,
                                    const std::wstring& jobName, const std::vector<std::wstring>& metadata,
                                    AMDM_MediumLocation& saveSetLocation, uint32_t sequenceNumber) = 0;
    // Reads the file at accessPath with its streams and writes it as
    // archivedPath; fills its location and answers the archived byte count
    // and the CRC-32 of the archived data. A non-zero modified time is
    // recorded as given, else the file's is taken and returned.
    virtual void writeFile(ARCH_ErrorCode& status, const std::wstring& accessPath, const std::wstring& archivedPath,
                           bool includeSecurity, bool isFile, AMDM_MediumLocation& fileLocation,
                           const uint64_t* setStart, ARCH_ErrorInjector* injector, FILETIME& creationTime,
                           FILETIME& modifiedTime, uint64_t& archivedSize, uint32_t& crc) = 0;
    // Writes the catalogue and the save-set trailer with its file mark(s),
    // then fills the save-set location (start block, size).
    virtual void writeSaveSetTrailer(ARCH_ErrorCode& status, AMDM_MediumLocation& saveSetLocation,
                                     ARCH_ErrorInjector* injector) = 0;

    // Positions to the save set when not there yet and checks its header
    // against the physical archive id.
    virtual void readSaveSetHeader(ARCH_ErrorCode& status, const AMDM_MediumLocation& saveSetLocation,
                                   const std::wstring& physicalArchiveId) = 0;
    // Positions to the file, checks its header against archivedPath and
    // copies its data to destination (null: reads and checks only), a path
    // or a name in a folder the caller holds open for the call;
    // modifiedTime receives the archived last-write time (null: not
    // wanted, as by a verify, which has no file to set it on).
    virtual void readFile(ARCH_ErrorCode& status, const AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                          const std::wstring& archivedPath, const LFIL_NameAt* destination,
                          ARCH_ErrorInjector* injector, bool& includeSecurity, uint64_t& size, bool& isFile,
                          uint32_t& crc, FILETIME* modifiedTime) = 0;
    // Reads up to and including the save set's trailer and checks its
    // catalogue, asking the listener about every entry.
    virtual void readSaveSetTrailer(ARCH_ErrorCode& status, SEQM_TapeCatalogNotify& listener) = 0;

    // A new, empty location of the format's kind, for a save set (true) or
    // a file (false); the caller owns it.
    virtual AMDM_MediumLocation* newLocation(bool forSaveSet) = 0;
    // The start block a save-set location denotes (also left in block).
    virtual uint64_t blockOf(const AMDM_MediumLocation& saveSetLocation, uint64_t& block) = 0;
    // Fills a save-set location from its start block and what the format
    // knows of the set just written.
    virtual void fillSaveSetLocation(uint64_t startBlock, AMDM_MediumLocation& saveSetLocation) = 0;

    // The fronts of the operations above that report a status: the same
    // call, the status returned.
    [[nodiscard]] ARCH_ErrorCode WriteTapeHeader(const GUID& mediumId, const std::wstring& mediumName,
                                                 std::string* label)
    {
        ARCH_ErrorCode status;
        writeTapeHeader(status, mediumId, mediumName, label);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode ReadTapeHeader(GUID& mediumId)
    {
        ARCH_ErrorCode status;
        readTapeHeader(status, mediumId);
        return status;
    }
    // Passes the value 0, as every caller does.
    [[nodiscard]] ARCH_ErrorCode WriteTapeTrailer(const GUID& mediumId)
    {
        ARCH_ErrorCode status;
        writeTapeTrailer(status, mediumId, 0);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode ReadTapeTrailer(SEQM_TapeTrailer& trailer)
    {
        ARCH_ErrorCode status;
        readTapeTrailer(status, trailer.value, trailer.mediumId);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode PositionAtEndOfData(SEQM_EndOfData& end)
    {
        ARCH_ErrorCode status;
        positionAtEndOfData(status, end.value, end.block, end.mediumId);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode WriteSaveSetHeader(const std::wstring& logicalArchiveId,
                                                    const std::wstring& physicalArchiveId, const GUID& mediumId,
                                                    const std::wstring& jobName,
                                                    const std::vector<std::wstring>& metadata,
                                                    AMDM_MediumLocation& saveSetLocation, uint32_t sequenceNumber)
    {
        ARCH_ErrorCode status;
        writeSaveSetHeader(status, logicalArchiveId, physicalArchiveId, mediumId, jobName, metadata, saveSetLocation,
                           sequenceNumber);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode WriteFile(const std::wstring& accessPath, const std::wstring& archivedPath,
                                           bool includeSecurity, bool isFile, AMDM_MediumLocation& fileLocation,
                                           const uint64_t* setStart, ARCH_ErrorInjector* injector,
                                           SEQM_WrittenFile& written)
    {
        ARCH_ErrorCode status;
        writeFile(status, accessPath, archivedPath, includeSecurity, isFile, fileLocation, setStart, injector,
                  written.creationTime, written.modifiedTime, written.archivedSize, written.crc);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode WriteSaveSetTrailer(AMDM_MediumLocation& saveSetLocation, ARCH_ErrorInjector* injector)
    {
        ARCH_ErrorCode status;
        writeSaveSetTrailer(status, saveSetLocation, injector);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode ReadSaveSetHeader(const AMDM_MediumLocation& saveSetLocation,
                                                   const std::wstring& physicalArchiveId)
    {
        ARCH_ErrorCode status;
        readSaveSetHeader(status, saveSetLocation, physicalArchiveId);
        return status;
    }
    // withModifiedTime: read.modifiedTime is wanted (a verify, which has no
    // file to set it on, saves its conversion).
    [[nodiscard]] ARCH_ErrorCode ReadFile(const AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                                          const std::wstring& archivedPath, const LFIL_NameAt* destination,
                                          ARCH_ErrorInjector* injector, bool withModifiedTime, SEQM_FileRead& read)
    {
        ARCH_ErrorCode status;
        readFile(status, fileLocation, setStart, archivedPath, destination, injector, read.includesSecurity, read.size,
                 read.isFile, read.crc, withModifiedTime ? &read.modifiedTime : nullptr);
        return status;
    }
    [[nodiscard]] ARCH_ErrorCode ReadSaveSetTrailer(SEQM_TapeCatalogNotify& listener)
    {
        ARCH_ErrorCode status;
        readSaveSetTrailer(status, listener);
        return status;
    }

protected:
    // Atomic: a medium's estimates (estimateSize, asked by a service thread
    // choosing media) read it while the medium's thread opens a file.
    std::atomic<uint32_t> m_blockSize;
};
