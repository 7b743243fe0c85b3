#pragma once
// Which archived copy of a file to read. The catalogue lists every copy of
// the file; each copy's medium is classified once per object into a medium
// state (higher is easier to read from); black-listed copies are skipped;
// the best state wins, ties going to a medium already chosen in this pass
// and, among offline media, to the earliest preferred pool. The chosen
// copy's physical archive, location and size go into the file instance.
//
// A search answers {code, best state}: AELM_NoUsableCopy (none, or all on
// media of state AELM_MediumRecycled or lower), AELM_CopyMissesPools
// (usable copies that miss a preferred pool the mode requires) or
// AELM_CopyAccepted (the mode's requirement met); the comparison with the
// online file can answer AELM_OnlineTimeDiffers (modification time differs
// at the catalogue's whole seconds) or AELM_OnlineCrcDiffers. With the CRC
// the file is opened once: the time compared, the CRC and the identity a
// later DeleteCheckedFile holds to (with the file's change time and the "._"
// companion its forks came from, when the caller asks for them) all come
// from that one open, so they are of the very file whose CRC matched (a file
// whose time differs is not read).
// kModeAnyCopy: one usable copy is enough; kModeEveryPool and
// kModeEveryPoolReused: every preferred pool must hold a copy on a medium
// of state AELM_MediumDisabled or higher.
//
// One object serves one task's pass over its files on one thread; callers
// Reset it before each file.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_BlackList.h"
#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_ArchiveFile.h"

class AELM_ArchiveFileInstance;
class DBAR_PhysicalArchiveInfo;
struct LFIL_CheckedFile;

// The state of a copy's medium, the first that applies in this order (a
// higher state is a better medium to read from). The values are fixed:
// the programs compare them as numbers.
typedef int32_t AELM_MediumState;

// The best state of a search that rated no copy.
inline constexpr AELM_MediumState AELM_NoMediumRated = 0;
// The factories reject the medium (1054028 or 1054045).
inline constexpr AELM_MediumState AELM_MediumRejected = 1;
// Decommissioned, or black-listed whole.
inline constexpr AELM_MediumState AELM_MediumDecommissioned = 2;
// Deallocated: recycled.
inline constexpr AELM_MediumState AELM_MediumRecycled = 3;
inline constexpr AELM_MediumState AELM_MediumDisabled = 4;
inline constexpr AELM_MediumState AELM_MediumOffline = 5;
// No drive holds it and its library has no free drive.
inline constexpr AELM_MediumState AELM_MediumWithoutDrive = 6;
// Not idle.
inline constexpr AELM_MediumState AELM_MediumBusy = 7;
// No drive holds it yet, but its library has a free drive.
inline constexpr AELM_MediumState AELM_MediumAwaitingDrive = 8;
inline constexpr AELM_MediumState AELM_MediumUsable = 9;
// Usable and always mounted (a disk medium).
inline constexpr AELM_MediumState AELM_MediumMounted = 10;

// The code of a search's answer.
typedef int32_t AELM_CopyCode;

inline constexpr AELM_CopyCode AELM_NoUsableCopy = 0;
inline constexpr AELM_CopyCode AELM_OnlineTimeDiffers = 1;
inline constexpr AELM_CopyCode AELM_OnlineCrcDiffers = 2;
inline constexpr AELM_CopyCode AELM_CopyMissesPools = 3;
inline constexpr AELM_CopyCode AELM_CopyAccepted = 4;

struct AELM_CopyResult {
    AELM_CopyCode code = AELM_NoUsableCopy;
    AELM_MediumState bestState = AELM_NoMediumRated;
    bool operator==(const AELM_CopyResult& other) const { return code == other.code && bestState == other.bestState; }
};

class AELM_MediumStateCache {
public:
    bool Contains(const COMN_Guid& mediumId) const { return m_entries.count(mediumId) != 0; }
    AELM_MediumState GetState(const COMN_Guid& mediumId) const;
    std::wstring GetPoolName(const COMN_Guid& mediumId) const;
    bool IsMarked(const COMN_Guid& mediumId) const;
    // Marks a medium that is present; answers whether it was.
    bool Mark(const COMN_Guid& mediumId);
    // Nothing for the null id; else the entry, unmarked.
    void Set(const COMN_Guid& mediumId, AELM_MediumState state, const std::wstring& poolName);

private:
    struct Entry {
        bool marked = false;
        AELM_MediumState state = AELM_NoMediumRated;
        std::wstring poolName;
    };
    std::map<COMN_Guid, Entry> m_entries;
};

struct AELM_ArchivedCopy {
    COMN_Guid mediumId;
    COMN_Guid physicalArchiveId;
    AELM_CopyResult stored;
    DBAR_ArchiveFile file;
    std::vector<std::wstring> uncoveredPools;
};

class AELM_FindFileInstance {
public:
    enum { kModeEveryPool = 0, kModeEveryPoolReused = 1, kModeAnyCopy = 2 };

    explicit AELM_FindFileInstance(const AELM_BlackList::Ptr& blackList);
    ~AELM_FindFileInstance();

    // Forgets the chosen copy; the medium states stay.
    void Reset();
    AELM_MediumState GetMediumState(const COMN_Guid& mediumId, bool mark);
    AELM_CopyResult FindLatestCopy(AELM_ArchiveFileInstance& file, const std::vector<std::wstring>& preferredPools,
                                   uint32_t mode);
    // The registered files about to be searched (FindLatestCopy, or
    // CheckFileAgainstArchive of a registered file), in the order of the
    // searches: their copies are read kReadAhead files at a time, one
    // catalogue statement each, as the searches reach them, instead of
    // one statement per file. A copy read ahead serves one search; a file
    // searched out of the order, or again, is asked for alone. Searches
    // and the plan share one read transaction (DBIF_ReadScope, or the
    // thread's), so that they see the catalogue as it was read. A copy
    // read ahead is read as its place only (DBAR_CopyColumns::kPlace): the
    // chosen copy's file row then holds no UNC path, path or owner.
    static constexpr size_t kReadAhead = 256;
    void PlanSearches(std::vector<COMN_Guid> fileIds);
    // checked, when given, receives what the CRC was read of, for the
    // file's deletion (AELM_ArchiveFileInstance::DeleteCheckedFile); it is
    // left as it was when the CRC is not read.
    AELM_CopyResult CheckFileAgainstArchive(AELM_ArchiveFileInstance& file,
                                            const std::vector<std::wstring>& preferredPools, uint32_t mode,
                                            bool keepFileUnchanged, bool checkCrc, LFIL_CheckedFile* checked = nullptr);
    AELM_CopyResult FindCopyOfVersion(AELM_ArchiveFileInstance& file, const std::vector<std::wstring>& preferredPools,
                                      uint32_t mode, const std::vector<std::wstring>& maskPools, uint32_t& mask);
    // The catalogue name of the chosen copy's medium; COMN_Exception
    // 1054028 when the medium has no record, catalogue failures logged and
    // passed on.
    std::wstring GetMediumName();

    const AELM_ArchivedCopy& GetChosenCopy() const { return m_chosen; }
    // The preferred pools for which the last search found no matching copy
    // on a medium of state AELM_MediumDisabled or higher (empty when none
    // was preferred).
    std::vector<std::wstring> GetPoolsWithoutCopy() const { return m_chosen.uncoveredPools; }

private:
    struct ReadAhead;
    // The next copy of the file searched for, latest first; false after the last.
    using NextCopy = std::function<bool(DBAR_PhysicalArchiveInfo&, DBAR_ArchiveFile&)>;

    // Selects among the latest copies of the file: those read ahead for
    // it, else its own query's.
    AELM_CopyResult SelectLatestCopy(AELM_ArchiveFileInstance& file, bool& found,
                                     const std::vector<std::wstring>& preferredPools, uint32_t mode,
                                     bool keepFileUnchanged);
    // The planned file's batch read, when the searches have reached it.
    void ReadAheadFor(const COMN_Guid& fileId);

    AELM_MediumState ClassifyMedium(const COMN_Guid& mediumId);
    AELM_CopyResult SelectCopy(const NextCopy& next, AELM_ArchiveFileInstance& file,
                               bool& found, const std::vector<std::wstring>& preferredPools, uint32_t mode,
                               const std::vector<std::wstring>* maskPools, uint32_t* mask, bool keepFileUnchanged);
    bool IsCopyBlackListed(const DBAR_PhysicalArchiveInfo& archive, const DBAR_ArchiveFile& row) const;
    void Choose(const DBAR_PhysicalArchiveInfo& archive, const DBAR_ArchiveFile& row);

    AELM_MediumStateCache m_cache;
    AELM_BlackList::Ptr m_blackList;
    AELM_ArchivedCopy m_chosen;
    uint32_t m_poolMask = 0;
    std::unique_ptr<ReadAhead> m_readAhead;
};
