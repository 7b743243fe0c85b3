#pragma once
// The Microsoft Tape Format 1.00a as the tape format of tapes and of .bkf
// files on disk media. Its medium format name, "Vesk (MTF)", is also the
// software name it records on the medium.
//
// The medium: TAPE block, mark; per save set SSET (with VESK), VOLB, DIRB,
// FILE blocks with their streams, pad, mark, ESET 1 with the catalogue,
// ESET 2, mark. Physical block addresses are recorded as stream block + 1;
// a format logical address counts 1024-byte units from the last file mark.
//
// Labelling (writeTapeHeader) gives each medium a family id of its own
// within the installation (CMTF_NextFamilyId, CMTF_FamilyId.h), without
// waiting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "CMTF/CMTF_Catalog.h"
#include "CMTF/CMTF_DateTime.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeFormat.h"

class CMTF_ObjectBlock;
class CMTF_SoftFileMarkBlock;
class FLSY_BackupRead;
class FLSY_BackupWrite;

// The format name of media in this format.
const wchar_t* CMTF_GetFormatName();

class CMTF_TapeFormat : public SEQM_TapeFormat, public SEQM_FileMarkCallback {
public:
    static constexpr uint32_t kLogicalBlockSize = 1024;

    CMTF_TapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream);
    ~CMTF_TapeFormat() override;

    void setBlockSize(uint32_t blockSize) override;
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
    void writeSaveSetHeader(ARCH_ErrorCode& status, const std::wstring& logicalArchiveId,
                            const std::wstring& physicalArchiveId, const GUID& mediumId, const std::wstring& jobName,
                            const std::vector<std::wstring>& metadata, AMDM_MediumLocation& saveSetLocation,
                            uint32_t sequenceNumber) override;
    void writeFile(ARCH_ErrorCode& status, const std::wstring& accessPath, const std::wstring& archivedPath,
                   bool includeSecurity, bool isFile, AMDM_MediumLocation& fileLocation, const uint64_t* setStart,
                   ARCH_ErrorInjector* injector, FILETIME& creationTime, FILETIME& modifiedTime,
                   uint64_t& archivedSize, uint32_t& crc) override;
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

    void fileMarkPassed(uint64_t mark, uint64_t itemBytes) override;

    uint32_t GetFamilyId() const { return m_familyId; }
    uint16_t GetNextDataSetNumber() const { return m_nextDataSetNumber; }

    // Where the backup readers and writers of files and folders come from;
    // without them the backup factory picks them by the path's file system.
    using ReaderSource = std::function<std::unique_ptr<FLSY_BackupRead>(const std::wstring& path)>;
    using WriterSource = std::function<std::unique_ptr<FLSY_BackupWrite>(const std::wstring& path)>;
    void SetBackupSources(ReaderSource readers, WriterSource writers);

private:
    void AssertPositioning() const;
    void GiveReader(CMTF_ObjectBlock& block, const std::wstring& path) const;
    void GiveWriter(CMTF_ObjectBlock& block, const std::wstring& path) const;
    // Ends the last item of the data set on a logical block (SPAD) and on
    // the device's block (ESPB): 0, or the first error.
    DWORD PadDataSet();
    // Steps the stream one block back; 1101 (a mark passed) is no error.
    DWORD StepBack(bool* markPassed);
    // The set map behind the ESET at the stream's position: family id, next
    // set number and medium id; false when there is none to be had.
    bool ReadSetMapBehind(ARCH_ErrorCode& status, GUID& mediumId);
    // writeFile's VOLB and DIRB, in front of the item.
    bool WriteVolume(ARCH_ErrorCode& status, const std::wstring& root, bool isUnc, bool tolerant);
    bool WriteFolder(ARCH_ErrorCode& status, CMTF_ObjectBlock& folder, const std::wstring& name, int levels,
                     const std::wstring& path);
    // readSaveSetTrailer's skip to the set's closing mark.
    ARCH_ErrorCode SkipToFileMark();
    uint32_t CheckCatalogue(SEQM_TapeCatalogNotify& listener);

    bool m_isDiskFile;
    SEQM_StreamBuffer* m_stream;
    uint16_t m_nextDataSetNumber = 1;
    uint32_t m_corruptFiles = 0;
    CMTF_DateTime m_setWriteDate;
    int8_t m_setTimeZone = 127;
    uint64_t m_setSizeBlocks = 0;
    uint64_t m_nextBlock = 0;
    uint32_t m_controlBlockCounter = 0;
    uint32_t m_directories = 0;
    uint32_t m_files = 0;
    bool m_itemInProgress = false;
    std::wstring m_archiveName;
    std::wstring m_dataSetName;
    uint32_t m_familyId = 0;
    bool m_fileMarkPassed = false;
    std::unique_ptr<SEQM_StreamBuffer::FileMark> m_fileMark;
    CMTF_SetMapStream m_setMap;
    CMTF_FDDStream m_fdd;
    std::wstring m_currentDirectory;
    ReaderSource m_readers;
    WriterSource m_writers;
};

// The format for a medium I/O: device kind 31 is a tape drive, any other a
// .bkf file.
SEQM_TapeFormat* CMTF_CreateTapeFormat(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream);

// Makes this format the one the sequential media I/O creates for MTF media
// (programs and tests that use MTF media call it once at start).
void CMTF_InstallTapeFormat();
