#pragma once
// The ordered file list of one pass over one physical archive: the files
// to write into a new archive, to verify or to retrieve. It carries the
// archive's identities, where it starts on its medium, the header metadata
// written with it, its size once written, and the listeners to which the
// media code reports progress and I/O statistics.
//
// The save set owns its files; the pointers NextFile hands out stay valid
// until that file is removed or the save set is destroyed, across sorts
// too. One thread uses a save set at a time.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_SaveSetCallback.h"
#include "COMN/COMN_Guid.h"
#include "locations/AMDM_MediumLocation.h"

class LFIL_FoldersBeneath;
class SEQM_IOStatistics;

class AELM_SaveSet {
public:
    enum SortOrder { kUnsorted = 0, kByLocation = 1, kBySize = 3, kByPath = 5, kByArchivedPath = 6 };

    AELM_SaveSet(const COMN_Guid& physicalArchiveId, const COMN_Guid& logicalArchiveId, const COMN_Guid& mediumId,
                 const wchar_t* name);
    virtual ~AELM_SaveSet();
    AELM_SaveSet(const AELM_SaveSet&) = delete;
    AELM_SaveSet& operator=(const AELM_SaveSet&) = delete;

    const COMN_Guid& GetPhysicalArchiveId() const { return m_physicalArchiveId; }
    void SetPhysicalArchiveId(const COMN_Guid& id) { m_physicalArchiveId = id; }
    const COMN_Guid& GetLogicalArchiveId() const { return m_logicalArchiveId; }
    const std::wstring& GetName() const { return m_name; }
    virtual COMN_Guid GetMediumId() { return m_mediumId; }
    void SetMediumId(const COMN_Guid& id) { m_mediumId = id; }
    const AMDM_MediumLocation::Ptr& GetLocation() const { return m_location; }
    void SetLocation(const AMDM_MediumLocation::Ptr& location) { m_location = location; }
    uint64_t GetTotalBytes() const { return m_totalBytes; }
    void SetTotalBytes(uint64_t bytes) { m_totalBytes = bytes; }
    uint32_t GetBlockSize() const { return m_blockSize; }
    // A word the task keeps with the save set (the logical copy: the
    // target pool of a new archive).
    uint32_t GetUserValue() const { return m_userValue; }
    void SetUserValue(uint32_t value) { m_userValue = value; }
    void SetBlockSize(uint32_t size) { m_blockSize = size; }
    // The medium class (1 disk, 2 removable) and the kind of the archive's
    // location.
    void GetMediumKind(int32_t& mediumClass, int32_t& locationKind) const
    {
        mediumClass = m_mediumClass;
        locationKind = m_locationKind;
    }
    void SetMediumKind(int32_t mediumClass, int32_t locationKind)
    {
        m_mediumClass = mediumClass;
        m_locationKind = locationKind;
    }
    const std::vector<std::wstring>& GetMetadata() const { return m_metadata; }
    template <typename Iterator>
    void AddMetadata(Iterator first, Iterator last)
    {
        m_metadata.insert(m_metadata.end(), first, last);
    }
    // The folder a retrieve of this save set writes nothing outside of
    // (the job folder, a copy's workspace): the media I/O reaches each file
    // from it without passing a symbolic link (LFIL_FoldersBeneath). Empty:
    // each file from its own share, drive or root folder.
    const std::wstring& GetTargetRoot() const { return m_targetRoot; }
    void SetTargetRoot(const std::wstring& root) { m_targetRoot = root; }
    // The walk a retrieve of this save set reaches its files' folders with,
    // lent by whoever retrieves several save sets in turn (their folders
    // kept open from one to the next), while it is lent; null: the media
    // I/O makes its own for the pass. Used only when its root is the
    // target root.
    LFIL_FoldersBeneath* GetTargetFolders() const { return m_targetFolders; }
    void SetTargetFolders(LFIL_FoldersBeneath* folders) { m_targetFolders = folders; }
    void SetMediumDataError(bool error = true) { m_mediumDataError = error; }
    bool HasMediumDataError() const { return m_mediumDataError; }

    void SetCallback(AELM_SaveSetCallback* listener) { m_progress = listener; }
    void ClearCallback(AELM_SaveSetCallback* = nullptr) { m_progress = nullptr; }
    void SetStatisticsListener(AELM_SaveSetCallback* listener) { m_statistics = listener; }
    void ClearStatisticsListener(AELM_SaveSetCallback* = nullptr) { m_statistics = nullptr; }
    // The progress listener's answer, AELM_GoOn without one.
    int32_t NotifyProgress(int32_t event, uint64_t value, const ARCH_ErrorCode& status, const std::wstring& detail,
                           AELM_ArchiveFileInstance* file);
    // Fills in the medium, the archive and the location and hands the
    // record to the statistics listener; AELM_SoftErrorsWithinLimits and
    // nothing done without a listener or a location.
    int32_t ReportStatistics(SEQM_IOStatistics& statistics);

    virtual void AddFile(const AELM_ArchiveFileInstance& file);
    bool ContainsFile(const AELM_ArchiveFileInstance& file) const;
    // AddFile unless ContainsFile: false, and nothing added, when a file of
    // the path is there. The path's key is made once for both.
    bool AddFileIfNew(const AELM_ArchiveFileInstance& file);
    // Frees the name set ContainsFile keeps (a set that is filled): the
    // next question builds it again.
    void ReleaseNames();
    size_t GetFileCount() const { return m_files.size(); }
    void ResetIterator();
    bool NextFile(AELM_ArchiveFileInstance*& file);
    bool NextFileInState(int32_t state, AELM_ArchiveFileInstance*& file);
    bool NextFileNotInState(int32_t state, AELM_ArchiveFileInstance*& file);
    void StepBack();
    // Removes the file NextFile handed out last; false when the cursor is
    // not valid.
    virtual bool RemoveCurrentFile();

    size_t CountFilesInState2() const { return CountInState(AELM_ArchiveFileInstance::kDone); }
    size_t CountFilesInState3() const { return CountInState(AELM_ArchiveFileInstance::kSkipped); }
    size_t CountFilesInState4() const { return CountInState(AELM_ArchiveFileInstance::kFailed); }
    size_t CountFilesInState5() const { return CountInState(AELM_ArchiveFileInstance::kSaveSetFailed); }
    size_t CountFilesAndBytes(int32_t state, uint64_t& bytes);
    // The directories of the files' access paths (archived paths), each
    // change of directory in path order counted once.
    int32_t CountDirectories();
    int32_t CountArchivedDirectories();
    uint64_t GetLargestFileSize();
    bool TakeLargestFileNotAbove(uint64_t limit, AELM_ArchiveFileInstance& file);
    // The folder, ending in a backslash, that holds every file's access
    // path (archived path); the directory of a single file; empty when
    // there is none.
    std::wstring GetCommonRootPath(bool useAccessPath);

    void FailPendingFiles(const ARCH_ErrorCode& status);
    void AbortUnfinishedFiles();
    void FailAllFiles(const ARCH_ErrorCode& status);

    void SortByLocation();
    void SortBySizeDescending();
    void SortByPath();
    void SortByArchivedPath();
    int32_t GetSortOrder() const { return m_sortOrder; }
    // The path comparisons this save set's path orders have made: work
    // counted, not timed.
    size_t GetPathComparisons() const { return m_pathComparisons; }

    // The order of paths: component by component from the root; a path
    // before the paths below it; where two differ, a file (the last name
    // of a file's path) before a folder, else by name in UTF-16 code
    // units.
    static bool IsPathLess(const std::wstring& a, bool aIsFile, const std::wstring& b, bool bIsFile);
    // The stable order of the paths (each with whether it names a file) by
    // IsPathLess, folders before files first when asked, as indices into
    // paths; each path is taken apart once, not at every comparison (the
    // paths are taken over for that).
    static std::vector<size_t> PathOrder(std::vector<std::pair<std::wstring, bool>> paths, bool foldersFirst);
    // How many leading characters of both paths name their common folder:
    // up to the last backslash before they differ or one ends.
    static size_t CommonRootLength(const std::wstring& a, const std::wstring& b);

protected:
    // AddFile of a file taken over rather than copied.
    void TakeFile(AELM_ArchiveFileInstance&& file);

private:
    // Each file in a block of its own: one taken over from a parser's
    // counted pointer reuses the block that pointer lets go, where a list
    // node with the instance inside would need a larger one.
    typedef std::list<std::unique_ptr<AELM_ArchiveFileInstance>> Files;
    class PathIndex;

    // Keeps the caches and the path index current after a file was put
    // at the end of the list.
    void FileAdded();
    // The key of ContainsFile's names: the archived path in lower case.
    static std::wstring NameKey(const AELM_ArchiveFileInstance& file);
    void KeepNames() const;

    size_t CountInState(int32_t state) const;
    void ClearCaches();
    void SortPaths(int32_t order, bool useAccessPath);
    int32_t CountDirectoryChanges(bool useAccessPath, int32_t& cache);
    template <typename Key, typename KeyOf, typename Less>
    void SortWithKeys(int32_t order, KeyOf keyOf, Less less);

    COMN_Guid m_physicalArchiveId;
    std::wstring m_name;
    std::wstring m_targetRoot;
    LFIL_FoldersBeneath* m_targetFolders = nullptr;
    COMN_Guid m_logicalArchiveId;
    std::vector<std::wstring> m_metadata;
    uint64_t m_totalBytes = 0;
    COMN_Guid m_mediumId;
    int32_t m_mediumClass = 0;
    int32_t m_locationKind = 0;
    AMDM_MediumLocation::Ptr m_location;
    Files m_files;
    // The files' archived paths in lower case, kept from the first
    // ContainsFile on: sets that are only read back never build them.
    mutable std::unordered_multiset<std::wstring> m_names;
    mutable bool m_namesKept = false;
    // The key of the file being added by AddFileIfNew, which FileAdded
    // takes instead of making it again; null otherwise.
    std::wstring* m_keyOfAdded = nullptr;
    int32_t m_directoryCount = -1;
    int32_t m_archivedDirectoryCount = -1;
    int32_t m_accessRootLength = -1;
    int32_t m_archivedRootLength = -1;
    uint32_t m_blockSize = 0;
    uint32_t m_userValue = 0;
    int32_t m_sortOrder = kUnsorted;
    // Kept from the first count of directories while the set stays in
    // that path order (m_sortOrder), so that files added one at a time
    // take their place without a new sort.
    std::unique_ptr<PathIndex> m_pathIndex;
    size_t m_pathComparisons = 0;
    bool m_cursorValid = false;
    Files::iterator m_cursor;
    AELM_SaveSetCallback* m_progress = nullptr;
    AELM_SaveSetCallback* m_statistics = nullptr;
    bool m_mediumDataError = false;
};
