#pragma once
// Raw archives on a disk medium: every archive is a plain tree in the
// medium's folder M that anyone can read with a file browser.
//
//   M\J\N\R          the archived file or folder R (its archived path less
//                    the save set's common root), with its forks in the
//                    medium's own fork representation
//   M\J\meta1.N.txt  the archive's header metadata, "key=value" lines
//   M\J\rootpath.N.txt  the common root path
//
// J is the save set's name made safe as one folder name (separators, ':',
// control characters, "." and ".." become '_'); N is the smallest number
// from 1 to 1000 whose folder the write makes itself (a create that fails
// when the name is taken: two writers of one job name on one medium folder
// never share a number) and whose metadata files are not there. What the
// write made is recorded (AMDM_StartedArchive) before anything is written
// into it; a discard removes only that. Both text files are
// UTF-8 with a byte-order mark, lines end in CR LF. The archive's location
// is "J\N", each file's "R". Verify reads every file back (size and CRC);
// retrieve restores each file under a temporary name and puts it in place
// only when it was read whole with the recorded CRC. Write and retrieve set
// each folder's last-write time once the files below it are in place.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "AELM/AELM_SaveSetCallback.h"
#include "AMDM/AMDM_MediaIO.h"
#include "AMDM/AMDM_StartedArchive.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Time.h"

class AELM_ArchiveFileInstance;
struct ARCH_ErrorInjector;
class LFIL_FolderTimes;
class LFIL_FoldersBeneath;

class EDSK_RawDiskIO : public AMDM_MediaIO {
public:
    static constexpr uint32_t kBlockSize = 1024;
    static constexpr uint32_t kEntryOverhead = 1024;
    static constexpr uint32_t kCopyBuffer = 65536;
    static constexpr int kMaxArchives = 1000;

    // The medium's folder, with its trailing backslash.
    explicit EDSK_RawDiskIO(const std::wstring& mediumDirectory);
    ~EDSK_RawDiskIO() override;

    ARCH_ErrorCode InitializeMedium(const std::wstring&, const std::wstring&, std::string*) override
    {
        return ARCH_ErrorCode();
    }
    // bytes + 1024 for every file and folder and one more.
    uint64_t EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories) override;
    uint64_t GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories,
                                      uint64_t available) override;
    uint32_t blockSize() override { return kBlockSize; }
    void setBlockSize(uint32_t) override {}
    uint32_t GetLabelSize(uint32_t& size) override;
    ARCH_ErrorCode WriteArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) override;
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) override;
    ARCH_ErrorCode RetrieveArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) override;
    // The archive folder the last write of the save set made, while its
    // name still leads to it, with the metadata files that write made (and
    // the job's folder when that write made it and it is empty then); the
    // record of the write's start goes once they are gone.
    ARCH_ErrorCode DiscardArchive(AELM_SaveSet& saveSet) override;
    // For writing: a probe file of a name of its own (1054026 when it
    // cannot be made); reading needs nothing.
    uint32_t SetDevice(const wchar_t* device, bool forWrite) override;
    SEQM_StreamBuffer* GetStreamBuffer() override { return nullptr; }
    uint32_t GetRemainingCapacity(uint64_t& bytes) override;
    bool isWritable() override { return true; }
    bool IsReady() override { return true; }

    // The save set's name as one folder name.
    static std::wstring SafeFolderName(const std::wstring& name);
    // A relative path of plain names below a folder: not empty, not rooted,
    // no drive, no "." or ".." or empty component.
    static bool IsPlainRelativePath(const std::wstring& path);
    static std::string ToUtf8(const std::wstring& text);
    // Tests only: sets up each copy's private error-injection entry (null:
    // leave it inert).
    static void SetInjectorSetup(std::function<void(ARCH_ErrorInjector&)> setup);

    // One copy of a file or folder's backup stream.
    struct Copy {
        std::wstring source;
        LFIL_NameAt target;  // empty: read only, counting and checksumming
        bool includeSecurity = false;
        bool isFile = true;
        FILETIME lastWrite{};  // in: 0 takes the source's; out: the time given
        FILETIME creation{};   // out
        uint64_t bytes = 0;    // out: backup-stream bytes written
        uint32_t crc = 0;      // out
        std::wstring skipped;  // out: streams the writer could not write
    };
    ARCH_ErrorCode CopyFileWithStreams(Copy& copy);

private:
    // Claims the archive folder (see above): 1054036 when every number is
    // taken, 1054037 when a folder cannot be made. madeJobDirectory tells
    // whether this write made the job's folder.
    ARCH_ErrorCode ClaimArchiveDirectory(const std::wstring& name, bool& madeJobDirectory);
    // Makes the job's folder when missing (made: this call made it); false
    // with the last error set.
    bool MakeJobDirectory(bool& made);
    // Creates the archive folder; when the job's folder is missing, makes
    // it (madeJobDirectory: this call made it) and creates again, for as
    // long as jobDirectoryTries lasts (spent by one each time). Answers
    // ERROR_SUCCESS or the Win32 error of the last step.
    DWORD CreateArchiveDirectory(int& jobDirectoryTries, bool& madeJobDirectory);
    bool MetadataExists() const;
    // The archive folder removed during the write: made again by this write,
    // unless another writer has taken its name meanwhile (false); true at
    // once while the folder is still the one this write made.
    bool ReclaimArchiveDirectory();
    // Notes the archive folder just made, and the job's folder when the
    // write made it, by their identity, then records the start. When
    // either cannot be examined (logged) the write names nothing it made
    // and keeps no record, not even one of a folder made before.
    void NoteMade(bool madeJobDirectory);
    // Records what the write made, with both metadata files as companions.
    void RecordStart() const;
    bool CheckArchiveDirectory(const std::wstring& name, const std::wstring& location);
    // name: "meta1" or "rootpath".
    ARCH_ErrorCode WriteMetadataFile(const wchar_t* name, const std::vector<std::wstring>& list, bool keyValue);
    // The phases of WriteArchive: the archive's folder (claimed and
    // recorded as started), the set's metadata files, then every pending file until
    // the task is aborted or the disk is full (the status of the last
    // file).
    ARCH_ErrorCode MakeArchiveDirectory(AELM_SaveSet& saveSet, const std::wstring& name);
    ARCH_ErrorCode WriteSetMetadata(const AELM_SaveSet& saveSet, const std::wstring& root);
    struct WriteCounts {
        int32_t answer = AELM_GoOn;  // the save set's last answer to a progress
        bool stop = false;   // the disk is full
        uint32_t failed = 0;
        uint32_t warned = 0;
        uint64_t total = 0;
    };
    ARCH_ErrorCode WriteFiles(AELM_SaveSet& saveSet, const std::wstring& root, bool includeSecurity,
                              WriteCounts& counts);
    // Copies one pending file to its name below the archive folder through
    // the write's walk from that folder; a name or folder found missing
    // (the walk's folders removed meanwhile) is tried once more through a
    // new walk, which makes the folders again.
    ARCH_ErrorCode ArchiveOneFile(AELM_ArchiveFileInstance& file, size_t rootLength, bool includeSecurity,
                                  std::unique_ptr<LFIL_FoldersBeneath>& targets, Copy& copy);
    // The copy to relative below the archive folder: refused when a file
    // lies at that name in any letter case; what a failed copy made goes.
    // A folder found missing is not logged when the copy is tried again.
    ARCH_ErrorCode CopyIntoArchive(LFIL_FoldersBeneath& targets, const std::wstring& relative,
                                   const std::wstring& archived, Copy& copy, bool triedAgainWhenMissing);
    // Restores to target, the file's name in the folder the retrieve
    // reached, its forks as the share's fork kind keeps them. A restored
    // folder is recorded in folders with its archived time. forkFault
    // receives why a file's forks could not be written (the answer is then
    // that error), empty otherwise.
    ARCH_ErrorCode RetrieveOneFile(AELM_ArchiveFileInstance& file, const LFIL_NameAt& target,
                                   FLSY_BackupFactory::Kind forks, bool includeSecurity, std::wstring& skipped,
                                   LFIL_FolderTimes& folders, std::wstring& forkFault);
    // The archived copy of a file: archive directory and the file's
    // location; empty when the location is not a plain relative path.
    std::wstring ArchivedCopyPath(const AELM_ArchiveFileInstance& file) const;
    bool VolumeKeepsAcls();

    std::wstring m_mediumDirectory;
    std::wstring m_jobDirectory;
    std::wstring m_archiveNumber;
    std::wstring m_archiveDirectory;
    std::unordered_set<std::wstring> m_written;  // entries the current write made
    // The copies' buffer of kCopyBuffer bytes, made at the first copy and
    // kept: one made (and zeroed) per file was the largest cost of a small
    // file's copy.
    std::unique_ptr<BYTE[]> m_copyBuffer;
    // What the last write made (its metadata files as it made them): what
    // a discard of its archive may remove.
    AMDM_StartedArchive m_started;
};
