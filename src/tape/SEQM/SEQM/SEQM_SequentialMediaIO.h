#pragma once
// The media I/O of every sequential medium: a tape in a drive (device kind
// 31), or a disk medium whose save sets are .bkf files (any other kind). It
// owns one stream buffer over the device and one tape format, chosen by the
// medium's stored format name, and writes, verifies and retrieves one save
// set at a time on the medium's worker thread.
//
// On a disk medium each save set is a file of its own in the medium folder,
// opened per operation; a tape is opened by SetDevice and stays open. A
// tape whose open failed answers every operation with a tape error.
//
// The MTF format lives above this library: it installs its maker with
// SEQM_SetMtfFormatMaker (CMTF_InstallTapeFormat). Without one, a medium
// in that format answers 1054041 to every operation.
#include <cstdint>
#include <string>

#include "AELM/AELM_SaveSetCallback.h"
#include "AMDM/AMDM_MediaIO.h"
#include "AMDM/AMDM_StartedArchive.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeFormat.h"
#include "win32/Win32Types.h"

class AELM_ArchiveFileInstance;
class AELM_SaveSet;
class COMN_Guid;
class LFIL_FolderTimes;
struct LFIL_NameAt;
class SEQM_MediaIOScope;
struct ARCH_ErrorInjector;

// Which format a medium format name selects: 1 Velmo 1.0, 2 MTF. Unless
// forced, the two known names decide; otherwise the one-shot release
// setting "SEQM\SEQM_NewTapeFormatOverride" is read and deleted at once, and
// a non-zero value gives 1. Anything else gives 2.
int SEQM_ChooseTapeFormat(const std::wstring& formatName, bool forceNewFormat);

// The MTF format's maker (device kind, block size, stream); the caller
// owns the format.
using SEQM_MtfFormatMaker = SEQM_TapeFormat* (*)(uint32_t deviceKind, uint32_t blockSize, SEQM_StreamBuffer* stream);
void SEQM_SetMtfFormatMaker(SEQM_MtfFormatMaker maker);

// Makes this media I/O the one the media of the media layer get for a
// sequential medium (AMDM_SetSequentialMediaIOMaker); programs call it at
// start-up beside CMTF_InstallTapeFormat.
void SEQM_InstallSequentialMediaIO();

class SEQM_SequentialMediaIO : public AMDM_MediaIO,
                               public SEQM_FileMarkCallback,
                               public SEQM_TapeCatalogNotify {
public:
    static constexpr int kVelmo10 = 1;
    static constexpr int kMtf = 2;

    SEQM_SequentialMediaIO(const std::wstring& formatName, uint32_t blockSize, DWORD deviceType,
                           bool forceNewFormat);
    ~SEQM_SequentialMediaIO() override;

    // True for every name (unknown names fall back to MTF); may consume
    // the override setting.
    static bool IsKnownFormat(const std::wstring& formatName);
    static void AdjustCapacity(uint64_t& capacity, DWORD deviceType, DWORD mediaType);

    ARCH_ErrorCode InitializeMedium(const std::wstring& mediumId, const std::wstring& mediumName,
                                    std::string* label) override;
    uint64_t EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories) override;
    uint64_t GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories,
                                      uint64_t available) override;
    uint32_t blockSize() override;
    void setBlockSize(uint32_t size) override;
    uint32_t GetLabelSize(uint32_t& size) override;
    ARCH_ErrorCode WriteArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) override;
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) override;
    ARCH_ErrorCode RetrieveArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) override;
    // The .bkf file that the last write of the save set created (disk
    // media), while its name still leads to it; the record of the write's
    // start goes once it is gone. Nothing on a tape.
    ARCH_ErrorCode DiscardArchive(AELM_SaveSet& saveSet) override;
    uint32_t SetDevice(const wchar_t* device, bool forWrite) override;
    SEQM_StreamBuffer* GetStreamBuffer() override { return &m_stream; }
    uint32_t GetRemainingCapacity(uint64_t& bytes) override;
    bool isWritable() override;
    bool IsReady() override { return true; }

    void fileMarkPassed(uint64_t mark, uint64_t itemBytes) override;
    bool CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool lenient) override;

    // The .bkf file of a save set on a disk medium: for a new file the save
    // set's name (characters no file name may hold, control characters and
    // ',' made '_'), "_", the physical archive id and ".bkf"; for an
    // existing one the name its location holds. With the directory: the
    // device name and a backslash before it.
    std::wstring GetArchiveFileName(const AELM_SaveSet& saveSet, bool newFile, bool withDirectory) const;
    // Fills a null id from the medium label at block 0; a failure is
    // logged and leaves it null.
    void ReadMediumId(GUID& mediumId);

    int GetFormatKind() const { return m_formatKind; }
    SEQM_TapeFormat* GetTapeFormat() const { return m_format; }
    DWORD GetDeviceType() const { return m_deviceType; }
    const std::wstring& GetDeviceName() const { return m_deviceName; }
    // The error-injection entry attached for the device (tests set its
    // counters); null before SetDevice.
    ARCH_ErrorInjector* GetErrorInjector() const { return m_injector; }

private:
    bool IsTape() const { return m_deviceType == SEQM_DeviceKindTape; }
    // Opens the tape named by the device name; 0 or the open's error (kept
    // for the operations that follow).
    DWORD OpenTape(bool forWrite);
    // WriteArchive's work; WriteArchive resets a tape after a tape error.
    ARCH_ErrorCode WriteSaveSet(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive);
    // The phases of WriteSaveSet, each logging its own failure but
    // PositionForSaveSet's. A disk medium's new .bkf file with its label;
    // nothing on a tape.
    ARCH_ErrorCode CreateArchiveFile(AELM_SaveSet& saveSet, SEQM_MediaIOScope& scope);
    // Records the .bkf file just created for the save set's archive.
    void RecordStart(const AELM_SaveSet& saveSet, const std::wstring& file);
    // Moves to the end of data: m_setStart and endOfData hold it.
    ARCH_ErrorCode FindEndOfData(uint64_t& endOfData, const std::wstring& where);
    // Moves m_setStart to where the set starts behind the last one's
    // trailer, and checks the medium's id and that no recorded archive
    // lies there.
    ARCH_ErrorCode CheckPlaceForSaveSet(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive,
                                        const std::wstring& where);
    // Starts the set's first item at m_setStart.
    ARCH_ErrorCode PositionForSaveSet(uint64_t endOfData);
    // What the file loop of a pass leaves for the pass's end.
    struct PassCounts {
        int32_t answer = AELM_GoOn;  // the save set's last answer to a progress
        int errors = 0;
        int warnings = 0;
        bool aborted = false;
        // The medium's error that ended the loop, the files left failed.
        ARCH_ErrorCode stop;
    };
    // Sends the start and writes every pending file until the task is
    // aborted or the medium fails.
    PassCounts WriteFiles(AELM_SaveSet& saveSet, const std::wstring& medium);
    // The save set's and the tape's trailer, flushed; adds the last
    // item's bytes to m_fileMarkBytes.
    ARCH_ErrorCode WriteTrailers(AMDM_MediumLocation& setLocation, const COMN_Guid& mediumId,
                                 const std::wstring& medium, const std::wstring& where);
    // A status for an operation that cannot reach its medium (no format,
    // or a tape that did not open); success otherwise.
    ARCH_ErrorCode Unreachable() const;
    // The phases of VerifyArchive: every written file read back, then the
    // set's trailer with its catalogue (and the tape's, on a full verify).
    void VerifyFiles(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError,
                     const std::wstring& medium, PassCounts& counts);
    ARCH_ErrorCode VerifyTrailers(AELM_SaveSet& saveSet, bool fullVerify, const std::wstring& medium);
    // Verify and retrieve: the format's block size for the save set, and
    // m_setStart from the set's location (a tape location, else 1054013).
    // The location is held in `held` for the whole pass: asking an existing
    // archive for its medium may load its record and replace the save
    // set's location.
    ARCH_ErrorCode FindSaveSetStart(AELM_SaveSet& saveSet, AMDM_MediumLocation::Ptr& held);
    // Verify and retrieve on a disk medium: opens the save set's .bkf
    // file through the scope, to be read as far as the set's location
    // records it; false (logged, status set) when it fails.
    bool OpenForReading(ARCH_ErrorCode& status, AELM_SaveSet& saveSet, const AMDM_MediumLocation& setLocation,
                        SEQM_MediaIOScope& scope);
    // Verify and retrieve: the stream moves to m_setStart. A failure is set
    // in status and logged with the device and what names the set
    // (", medium ..., archive ID ..."); answers the stream's result.
    DWORD PositionAtSetStart(ARCH_ErrorCode& status, const std::wstring& setNames);
    // The phases of RetrieveArchive. Logs a save set header that failed
    // (but for a tape error): true when the medium is the set's, else sets
    // status to the wrong medium and fails the files left.
    bool CheckRetrieveMedium(AELM_SaveSet& saveSet, ARCH_ErrorCode& status, const std::wstring& id);
    // Restores every pending file until the task is aborted or the medium
    // or the disk fails; then the folders take their archived times.
    void RetrieveFiles(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors,
                       const std::wstring& medium, PassCounts& counts, uint64_t& restored);
    // Reads one file or folder to its name in the folder the retrieve
    // reached (a file through a temporary name, its forks as the share's
    // fork kind keeps them); size receives the bytes read. A restored
    // folder is recorded in folders with its archived time. forkFault
    // receives why a file's forks could not be written (the status is then
    // that error), empty otherwise.
    void RestoreFile(ARCH_ErrorCode& status, AELM_ArchiveFileInstance& file, const LFIL_NameAt& target,
                     FLSY_BackupFactory::Kind forks, uint64_t& size, LFIL_FolderTimes& folders,
                     std::wstring& forkFault);

    SEQM_StreamBuffer m_stream;
    SEQM_TapeFormat* m_format = nullptr;
    int m_formatKind = kMtf;
    uint64_t m_setStart = iSEQM_MAX_LOCATION;
    std::wstring m_deviceName;
    DWORD m_deviceType;
    DWORD m_openError = 0;
    bool m_mediumInitialized = false;
    bool m_fullVerify = false;
    uint64_t m_fileMarkBytes = 0;
    AELM_SaveSet* m_catalogSaveSet = nullptr;
    ARCH_ErrorInjector* m_injector = nullptr;
    // The .bkf file the last write created, for its archive (recorded as
    // started before the set is written).
    AMDM_StartedArchive m_started;
};
