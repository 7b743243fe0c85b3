/*
 * Picks the archived copy of a file to read, by rating the media that hold its copies.
 * SelectLatestCopy, CheckFileAgainstArchive and FindCopyOfVersion supply catalogue rows, from a
 * query or a batch read ahead, and SelectCopy walks them, passing over black-listed copies and
 * keeping the one on the best medium. Ratings stay in m_cache for the life of the object. The
 * chosen copy stays in m_chosen and is given again until Reset, so Reset has to come between two
 * files.
 */
#include "AELM/AELM_FindFileInstance.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_MediumQueries.h"
#include "ARCH/ARCH_Messages.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_GetPhysicalArchiveInfo.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_Messages.h"
#include "DBAR/DBAR_PhysicalArchiveInfo.h"
#include "DBAR/DBAR_QueryMedium.h"
#include "DBAR/DBAR_QueryPhysicalArchiveInfoAndArchiveFile.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "LFIL/LFIL_FileUtils.h"
#include "diag/DIAG_Assert.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "private/iAELM_Log.h"

namespace {

const wchar_t kFile[] = L"AELM_FindFileInstance";
// The largest index compares above any real one, so a pool that is not listed loses each "less
// than" test without a special case.
constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();
// Used for tape block copies in IsCopyBlackListed, where the lengths are worked out from the row's
// file size.
constexpr uint32_t kTapeBlock = 16384;

// Held but not deleted here, so the caller keeps the object alive during searches. While it is
// null, ClassifyMedium rejects each medium.
AELM_MediumQueries* g_queries = nullptr;

// The first index at or after 0 whose pool is the name; kNoIndex when none.
size_t IndexOf(const std::vector<std::wstring>& pools, const std::wstring& name)
{
    auto found = std::find(pools.begin(), pools.end(), name);
    return found == pools.end() ? kNoIndex : static_cast<size_t>(found - pools.begin());
}

// The copies the catalogue query gives, one per call.
std::function<bool(DBAR_PhysicalArchiveInfo&, DBAR_ArchiveFile&)> RowsOf(
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile& query)
{
    // The function refers to the query and does not own it; the query has to outlive the
    // SelectCopy call it is passed to.
    return [&query](DBAR_PhysicalArchiveInfo& archive, DBAR_ArchiveFile& row) { return query.GetNext(&archive, &row); };
}

}  // namespace

void AELM_SetMediumQueries(AELM_MediumQueries* queries) { g_queries = queries; }

AELM_MediumQueries* AELM_GetMediumQueries() { return g_queries; }

AELM_MediumState AELM_MediumStateCache::GetState(const COMN_Guid& mediumId) const
{
    auto found = m_entries.find(mediumId);
    return found == m_entries.end() ? AELM_NoMediumRated : found->second.state;
}

std::wstring AELM_MediumStateCache::GetPoolName(const COMN_Guid& mediumId) const
{
    auto found = m_entries.find(mediumId);
    return found == m_entries.end() ? std::wstring() : found->second.poolName;
}

bool AELM_MediumStateCache::IsMarked(const COMN_Guid& mediumId) const
{
    auto found = m_entries.find(mediumId);
    return found != m_entries.end() && found->second.marked;
}

// A mark says that the medium already serves a chosen copy, which SelectCopy prefers between
// equals. A medium without an entry cannot be marked.
bool AELM_MediumStateCache::Mark(const COMN_Guid& mediumId)
{
    auto found = m_entries.find(mediumId);
    if (found == m_entries.end()) {
        return false;
    }
    found->second.marked = true;
    return true;
}

void AELM_MediumStateCache::Set(const COMN_Guid& mediumId, AELM_MediumState state, const std::wstring& poolName)
{
    if (mediumId.IsNull()) {
        return;
    }
    // This replaces the whole entry and clears its mark, which is why GetMediumState marks only
    // after calling Set.
    m_entries[mediumId] = Entry{false, state, poolName};
}

// The planned searches and the copies of the batch read last, each file's
// latest first (a file read without copies has an empty list).
struct AELM_FindFileInstance::ReadAhead {
    using Copy = std::pair<DBAR_PhysicalArchiveInfo, DBAR_ArchiveFile>;
    // Given in the order in which the searches are expected, since ReadAheadFor only moves forward
    // through it.
    std::vector<COMN_Guid> planned;
    size_t next = 0;  // the first planned file not read yet
    std::map<COMN_Guid, std::vector<Copy>> copies;
};

AELM_FindFileInstance::AELM_FindFileInstance(const AELM_BlackList::Ptr& blackList) : m_blackList(blackList) {}

AELM_FindFileInstance::~AELM_FindFileInstance() = default;

// Forgets the answer for one file but keeps the rated media, their marks and the copies read
// ahead, so the next file profits from them. Without this call SelectCopy would return the
// previous file's copy.
void AELM_FindFileInstance::Reset()
{
    m_chosen.mediumId = COMN_Guid();
    m_chosen.physicalArchiveId = COMN_Guid();
    m_chosen.file = DBAR_ArchiveFile();
    m_chosen.uncoveredPools.clear();
    m_poolMask = 0;
}

// The first hindrance that applies gives the state, so the order of the tests is part of the
// result: a disabled medium that is also offline counts as disabled. SelectCopy compares the
// states by size, so their numeric order matters as much as their names.
AELM_MediumState AELM_FindFileInstance::ClassifyMedium(const COMN_Guid& id)
{
    AELM_MediumQueries* q = g_queries;
    if (q == nullptr) {
        return AELM_MediumRejected;
    }
    const bool blackListed = m_blackList.Get() != nullptr && m_blackList->IsMediumBlackListed(id);
    // A medium that is black-listed as a whole is treated like a decommissioned one; single places
    // on a medium are left to IsCopyBlackListed.
    if (q->IsMediumDecommissioned(id) || blackListed) {
        return AELM_MediumDecommissioned;
    }
    if (q->IsMediumDeallocated(id)) {
        return AELM_MediumRecycled;
    }
    if (!q->IsMediumEnabled(id)) {
        return AELM_MediumDisabled;
    }
    if (!q->IsMediumOnline(id)) {
        return AELM_MediumOffline;
    }
    if (!q->HasDriveForMedium(id)) {
        return q->LibraryHasFreeDrive(q->GetLibraryIdOfMedium(id)) ? AELM_MediumAwaitingDrive : AELM_MediumWithoutDrive;
    }
    if (!q->IsMediumIdle(id)) {
        return AELM_MediumBusy;
    }
    return q->IsMediumPermanentlyMounted(id) ? AELM_MediumMounted : AELM_MediumUsable;
}

// Rates a medium once and answers from the cache afterwards, so a change in its state during the
// object's life is not noticed. A null id is not stored by Set and is rated again each time.
AELM_MediumState AELM_FindFileInstance::GetMediumState(const COMN_Guid& mediumId, bool mark)
{
    if (m_cache.Contains(mediumId)) {
        return m_cache.GetState(mediumId);
    }
    AELM_MediumState state = AELM_MediumRejected;
    std::wstring pool;
    try {
        state = ClassifyMedium(mediumId);
        // A state above rejected also proves that g_queries is set, as ClassifyMedium answers
        // rejected without it.
        if (state > AELM_MediumRejected) {
            pool = g_queries->GetMediumPoolName(mediumId);
        }
    } catch (const COMN_Exception& exception) {
        const auto code = static_cast<uint32_t>(exception.GetCode());
        // These two codes concern the medium itself, which is then rejected and cached so that the
        // other copies can still be tried. Other errors end the search and leave nothing in the
        // cache.
        if (code != ARCH_MSG_UNKNOWN_MEDIUM && code != ARCH_MSG_RSM_ERROR) {
            throw;
        }
        // The state is set back because the exception may come from the pool name query, after a
        // better state was found.
        state = AELM_MediumRejected;
        pool.clear();
    }
    m_cache.Set(mediumId, state, pool);
    if (mark) {
        m_cache.Mark(mediumId);
    }
    return state;
}

// Builds the place of a copy from the catalogue's texts and looks it up in the form AddFromError
// stores for the same kind of location. A change to how one side forms names or blocks needs the
// same change on the other. A location that cannot be read as the expected kind counts as not
// black-listed.
bool AELM_FindFileInstance::IsCopyBlackListed(const DBAR_PhysicalArchiveInfo& archive,
                                              const DBAR_ArchiveFile& row) const
{
    // Most tasks black-list nothing: the copy's locations are parsed only
    // when its medium has places to compare them with.
    const COMN_Guid& medium = archive.GetMediumId();
    if (m_blackList.Get() == nullptr || !m_blackList->HoldsAnyOf(medium)) {
        return false;
    }
    AMDM_MediumLocation::Ptr start = AMDM_MediumLocation::Create(archive.GetStartLocation().std());
    if (start.Get() == nullptr) {
        return false;
    }
    switch (start->type()) {
    case ARCH_DiskMedium: {
        AMDM_MediumLocation::Ptr place = AMDM_MediumLocation::Create(row.GetMediumLocation().std());
        const std::wstring relative = place.Get() != nullptr ? place->toString() : std::wstring();
        const std::wstring name = LFIL_CombinePath(start->toString().c_str(), relative.c_str(), L'\\').std();
        return m_blackList->IsFileBlackListed(medium, name);
    }
    case ARCH_TapeBlock: {
        AMDM_MediumLocation::Ptr place = AMDM_MediumLocation::Create(row.GetMediumLocation().std());
        const auto* block = dynamic_cast<const SEQM_TapeLocation*>(place.Get());
        if (block == nullptr) {
            return false;
        }
        SEQM_TapeLocationWithSize item(kTapeBlock);
        // The length is rounded down but is at least 1: 40000 bytes count as 2 blocks, 500 bytes
        // or an empty file as 1, so that no copy is compared with a length of zero.
        item.SetAll(static_cast<const SEQM_TapeLocation&>(*start).GetBlock(), static_cast<uint64_t>(block->GetBlock()),
                    std::max<uint64_t>(row.GetSize() / kTapeBlock, 1), kTapeBlock);
        return m_blackList->IsLocationBlackListed(medium, item);
    }
    case ARCH_TapeItem: {
        AMDM_MediumLocation::Ptr place = AMDM_MediumLocation::Create(row.GetMediumLocation().std());
        const auto* item = dynamic_cast<const SEQM_TapeLocationWithSize*>(place.Get());
        return item != nullptr && m_blackList->IsLocationBlackListed(medium, *item);
    }
    case ARCH_DiskFileItem:
        // The start location alone decides, as in AddFromError, so the copies in one such file are
        // refused together.
        return m_blackList->IsFileBlackListed(medium, static_cast<const SEQM_DiskFileLocation&>(*start).GetFileName());
    default:
        return false;
    }
}

// Medium, archive and row change together, so that m_chosen does not mix two copies. The uncovered
// pools and the stored result are kept by SelectCopy.
void AELM_FindFileInstance::Choose(const DBAR_PhysicalArchiveInfo& archive, const DBAR_ArchiveFile& row)
{
    m_chosen.mediumId = archive.GetMediumId();
    m_chosen.physicalArchiveId = archive.GetArchiveId();
    m_chosen.file = row;
}

// Walks the rows that next gives, which must come latest first, as the first row fixes the version
// wanted. Each usable copy takes its pool off the uncovered list, and the best medium state wins.
// The mode then decides whether uncovered pools matter. On return, found tells whether the
// catalogue had a row at all, even when no copy was usable.
AELM_CopyResult AELM_FindFileInstance::SelectCopy(const NextCopy& next, AELM_ArchiveFileInstance& file, bool& found,
                                                  const std::vector<std::wstring>& preferredPools, uint32_t mode,
                                                  const std::vector<std::wstring>* maskPools, uint32_t* mask,
                                                  bool keepFileUnchanged)
{
    // The answer for this file was found before: give it again.
    if (!m_chosen.physicalArchiveId.IsNull() && m_cache.Contains(m_chosen.mediumId)) {
        // The stored code dates from before the mode was applied, so a repeated call may pass
        // another mode. Neither next nor file is touched on this path, and the uncovered pools are
        // those of the first call.
        AELM_CopyResult result = m_chosen.stored;
        if (result.code == AELM_CopyMissesPools &&
            (mode == kModeEveryPool || mode == kModeAnyCopy ||
             (mode == kModeEveryPoolReused && m_chosen.uncoveredPools.empty()))) {
            result.code = AELM_CopyAccepted;
        }
        found = true;
        if (mask != nullptr) {
            *mask = m_poolMask;
        }
        return result;
    }
    AELM_CopyResult result;
    found = false;
    // Starts with all the preferred pools; the loop removes those in which it meets a usable copy.
    m_chosen.uncoveredPools = preferredPools;
    m_chosen.stored = result;
    if (mask != nullptr) {
        *mask = 0;
    }
    DBAR_PhysicalArchiveInfo archive;
    DBAR_ArchiveFile row;
    if (!next(archive, row)) {
        return result;
    }
    // Copied out because the following calls of next overwrite row.
    const RWTime latestModified = row.GetModifiedTime();
    const uint32_t latestCrc = row.GetCrc();
    // A registered file takes its version from the catalogue, while any other must already agree
    // with it. This happens even with keepFileUnchanged, and CheckFileAgainstArchive relies on it
    // when it reads the archived time afterwards.
    if (file.registrationKind() == AELM_ArchiveFileInstance::kRegistered) {
        file.setModifiedDateWhenArchived(latestModified);
        file.SetCrc(latestCrc);
    } else {
        if (!(file.modifiedDateWhenArchived() == latestModified)) {
            DIAG_OnAssertFailure(L"pFile->modifiedDateWhenArchived() == lastModified", nullptr, kFile, __LINE__);
        }
        if (file.crcWhenArchived() != latestCrc) {
            DIAG_OnAssertFailure(L"pFile->crcWhenArchived() == lastCrc", nullptr, kFile, __LINE__);
        }
    }
    m_poolMask = 0;
    found = true;
    size_t bestPoolIndex = kNoIndex;
    // The first row is already read, hence the test at the end. A continue jumps to that test and
    // so still fetches the next row.
    do {
        if (!(row.GetModifiedTime() == latestModified) || row.GetCrc() != latestCrc) {
            continue;
        }
        if (IsCopyBlackListed(archive, row)) {
            continue;
        }
        const COMN_Guid medium = archive.GetMediumId();
        const AELM_MediumState state = GetMediumState(medium, false);
        const std::wstring pool = m_cache.GetPoolName(medium);
        if (state > AELM_MediumDecommissioned && maskPools != nullptr) {
            const size_t i = IndexOf(*maskPools, pool);
            // The mask has 32 bits, so pools from index 32 on are not reported, and kNoIndex fails
            // the same test. A pool at index 3 sets the value 8.
            if (i < 32) {
                m_poolMask |= 1u << i;
            }
        }
        if (state > result.bestState) {
            result.bestState = state;
            // From disabled upward a copy counts as usable. The code says for now that pools are
            // missing, until the mode is applied after the loop. Lower states still reach m_chosen
            // and bestState, but the file is not changed for them.
            if (state >= AELM_MediumDisabled) {
                result.code = AELM_CopyMissesPools;
            }
            Choose(archive, row);
            m_chosen.stored = result;
            // Keeps the rank of the pool, against which later offline copies are compared.
            if (state == AELM_MediumOffline) {
                const size_t j = IndexOf(preferredPools, pool);
                if (j < bestPoolIndex) {
                    bestPoolIndex = j;
                }
            }
        } else if (state == result.bestState) {
            // Between equal states, a medium that already serves another file replaces one that
            // does not, which keeps down the number of media needed.
            if (m_cache.IsMarked(medium) && !m_cache.IsMarked(m_chosen.mediumId)) {
                Choose(archive, row);
            } else if (state == AELM_MediumOffline && mode == kModeAnyCopy) {
                // With the preferred pools A and B, an offline copy in B sets the rank to 1; a
                // later one in A has rank 0 and takes its place.
                const size_t k = IndexOf(preferredPools, pool);
                if (k < bestPoolIndex) {
                    bestPoolIndex = k;
                    Choose(archive, row);
                }
            }
        }
        if (state >= AELM_MediumDisabled) {
            auto& uncovered = m_chosen.uncoveredPools;
            uncovered.erase(std::remove(uncovered.begin(), uncovered.end(), pool), uncovered.end());
        }
    } while (next(archive, row));

    if (result.code == AELM_CopyMissesPools) {
        if (mode == kModeAnyCopy) {
            result.code = AELM_CopyAccepted;
        } else if (mode == kModeEveryPool || mode == kModeEveryPoolReused) {
            // With no preferred pools the list is empty from the start, so one usable copy is
            // enough in these modes too.
            if (m_chosen.stored.bestState >= AELM_MediumDisabled && m_chosen.uncoveredPools.empty()) {
                result.code = AELM_CopyAccepted;
            }
        } else {
            DIAG_OnAssertFailure(L"false", nullptr, kFile, __LINE__);
        }
    }
    // A copy that misses some pools is still written to the file, as it can be used. Marking its
    // medium makes the next files favour it.
    if (result.code != AELM_NoUsableCopy && !keepFileUnchanged) {
        file.setPhysicalArchiveId(m_chosen.physicalArchiveId);
        file.SetLocationFromText(m_chosen.file.GetMediumLocation().std());
        file.setFileSize(m_chosen.file.GetSize());
        m_cache.Mark(m_chosen.mediumId);
    }
    if (mask != nullptr) {
        *mask = m_poolMask;
    }
    return result;
}

// Replaces an earlier plan together with its unused copies. Nothing is read until SelectLatestCopy
// asks for a planned file.
void AELM_FindFileInstance::PlanSearches(std::vector<COMN_Guid> fileIds)
{
    m_readAhead = std::make_unique<ReadAhead>();
    m_readAhead->planned = std::move(fileIds);
}

void AELM_FindFileInstance::ReadAheadFor(const COMN_Guid& fileId)
{
    ReadAhead& ahead = *m_readAhead;
    // Planned files that were not searched are passed over, a batch at most.
    const size_t limit = std::min(ahead.next + kReadAhead, ahead.planned.size());
    size_t first = ahead.next;
    while (first < limit && ahead.planned[first] != fileId) {
        ++first;
    }
    if (first == limit) {
        // The file is not within reach, so the batch and the position stay as they are and
        // SelectLatestCopy queries for this file alone.
        return;
    }
    // Copies of files that were not searched are dropped here; a later search for one of them
    // reads the catalogue again.
    ahead.copies.clear();
    ahead.next = std::min(first + kReadAhead, ahead.planned.size());
    std::vector<CORB_ObjectId> ids;
    for (size_t i = first; i < ahead.next; ++i) {
        // Null ids are left out, and emplace fails for a repeated id, so each file is asked for
        // once. The empty list inserted here later tells "read, no copies" from "not read".
        if (!ahead.planned[i].IsNull() && ahead.copies.emplace(ahead.planned[i], std::vector<ReadAhead::Copy>()).second) {
            ids.emplace_back(ahead.planned[i]);
        }
    }
    // A search reads only the copies' places (SelectCopy, IsCopyBlackListed).
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(DBIF_DatabaseFactory::GetDatabase(), std::move(ids),
                                                      DBAR_CopyColumns::kPlace);
    DBAR_PhysicalArchiveInfo archive;
    DBAR_ArchiveFile row;
    // Rows are appended in the order of the query, so it has to give each file's latest copy
    // first, as SelectCopy expects. Rows of different files may be mixed.
    while (query.GetNext(&archive, &row)) {
        auto copies = ahead.copies.find(row.GetFileId());
        if (copies != ahead.copies.end()) {
            copies->second.emplace_back(archive, row);
        }
    }
}

AELM_CopyResult AELM_FindFileInstance::SelectLatestCopy(AELM_ArchiveFileInstance& file, bool& found,
                                                        const std::vector<std::wstring>& preferredPools, uint32_t mode,
                                                        bool keepFileUnchanged)
{
    const COMN_Guid id = file.GetFileId();
    if (m_readAhead && !id.IsNull()) {
        if (m_readAhead->copies.count(id) == 0) {
            ReadAheadFor(id);
        }
        auto read = m_readAhead->copies.find(id);
        if (read != m_readAhead->copies.end()) {
            // The list is moved out and its entry erased, which frees the memory as the batch is
            // used up. Another search for the same file reads the catalogue anew.
            const std::vector<ReadAhead::Copy> copies = std::move(read->second);
            m_readAhead->copies.erase(read);
            size_t next = 0;
            // The function refers to local variables, which is sound because SelectCopy uses it
            // only during the call.
            return SelectCopy(
                [&copies, &next](DBAR_PhysicalArchiveInfo& archive, DBAR_ArchiveFile& row) {
                    if (next == copies.size()) {
                        return false;
                    }
                    archive = copies[next].first;
                    row = copies[next].second;
                    ++next;
                    return true;
                },
                file, found, preferredPools, mode, nullptr, nullptr, keepFileUnchanged);
        }
    }
    // Reached without a plan, for a file without an id, and for one that the batch does not hold.
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(id),
                                                      file.GetPathId(), CORB_ObjectId());
    return SelectCopy(RowsOf(query), file, found, preferredPools, mode, nullptr, nullptr, keepFileUnchanged);
}

AELM_CopyResult AELM_FindFileInstance::FindLatestCopy(AELM_ArchiveFileInstance& file,
                                                      const std::vector<std::wstring>& preferredPools, uint32_t mode)
{
    bool found = false;
    const AELM_CopyResult result = SelectLatestCopy(file, found, preferredPools, mode, false);
    // The status changes only when the catalogue has no copy. Copies that exist but cannot be used
    // leave it as it was.
    if (!found) {
        if (file.CheckAccessible()) {
            file.UpdateOnlineArchiveStatus(false);
        } else {
            file.UpdateOnlineStatus(true);
        }
    }
    return result;
}

// Finds a copy first and then compares the online file with the archived version. A difference
// replaces the copy code in the result but leaves its bestState, so the caller learns of the
// change instead of whether the pools were covered.
AELM_CopyResult AELM_FindFileInstance::CheckFileAgainstArchive(AELM_ArchiveFileInstance& file,
                                                               const std::vector<std::wstring>& preferredPools,
                                                               uint32_t mode, bool keepFileUnchanged, bool checkCrc,
                                                               LFIL_CheckedFile* checked)
{
    bool found = false;
    AELM_CopyResult result;
    // A registered file has no version of its own yet and is compared with the latest; others are
    // held to the time and CRC they were archived with.
    if (file.registrationKind() == AELM_ArchiveFileInstance::kRegistered) {
        result = SelectLatestCopy(file, found, preferredPools, mode, keepFileUnchanged);
    } else {
        DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(DBIF_DatabaseFactory::GetDatabase(),
                                                          CORB_ObjectId(file.GetFileId()), file.GetPathId(),
                                                          file.modifiedDateWhenArchived(), file.crcWhenArchived());
        result = SelectCopy(RowsOf(query), file, found, preferredPools, mode, nullptr, nullptr, keepFileUnchanged);
    }
    if (!found) {
        file.UpdateOnlineArchiveStatus(false);
        return result;
    }
    // Read only after the selection, which sets this time for a registered file.
    const RWTime archived = file.modifiedDateWhenArchived();
    // Which of the time and the CRC differs, when one does.
    std::optional<AELM_CopyCode> changed;
    if (checkCrc && file.IsFile()) {
        // One open of the file gives the time compared and the CRC: both of
        // the very file a later DeleteCheckedFile holds to.
        if (!file.ReadOnlineCrcUnlessModifiedSince(archived, checked)) {
            changed = AELM_OnlineTimeDiffers;
        } else if (file.GetOnlineCrc() != file.crcWhenArchived()) {
            changed = AELM_OnlineCrcDiffers;
        }
    } else {
        // Fetches the current file information before the time is compared.
        file.RefreshFileInfo();
        if (file.IsFile() && file.IsModifiedSince(archived)) {
            changed = AELM_OnlineTimeDiffers;
        } else if (checkCrc && file.GetOnlineCrc() != file.crcWhenArchived()) {
            // Within this branch checkCrc is true only for what is not a file, as files with a CRC
            // check took the branch above.
            changed = AELM_OnlineCrcDiffers;
        }
    }
    if (changed) {
        result.code = *changed;
        file.UpdateOnlineArchiveStatus(true);
    } else {
        file.UpdateArchiveOnlineStatus();
    }
    return result;
}

// Asks only for copies of the version the file already carries, so that the first row agrees with
// the checks in SelectCopy. Bit i of mask stands for maskPools[i].
AELM_CopyResult AELM_FindFileInstance::FindCopyOfVersion(AELM_ArchiveFileInstance& file,
                                                         const std::vector<std::wstring>& preferredPools, uint32_t mode,
                                                         const std::vector<std::wstring>& maskPools, uint32_t& mask)
{
    DBAR_QueryPhysicalArchiveInfoAndArchiveFile query(DBIF_DatabaseFactory::GetDatabase(),
                                                      CORB_ObjectId(file.GetFileId()), file.GetPathId(),
                                                      file.modifiedDateWhenArchived(), file.crcWhenArchived());
    bool found = false;
    const AELM_CopyResult result = SelectCopy(RowsOf(query), file, found, preferredPools, mode, &maskPools, &mask, false);
    // A usable copy counts even when it misses some of the preferred pools.
    file.SetArchiveStatus(result.code == AELM_CopyMissesPools || result.code == AELM_CopyAccepted ? 2 : 0);
    return result;
}

// Needs a copy chosen by an earlier search, as it starts from m_chosen. The archive and its medium
// are read from the database on each call.
std::wstring AELM_FindFileInstance::GetMediumName()
{
    const std::wstring archiveText = m_chosen.physicalArchiveId.ToAscii85WString();
    DBAR_PhysicalArchiveInfo info;
    try {
        DBAR_GetPhysicalArchiveInfo(CORB_ObjectId(m_chosen.physicalArchiveId), info);
    } catch (const DBIF_DBException& exception) {
        // A missing archive gets its own wording in the log, other database errors their text.
        // Both are thrown on unchanged, so the caller still sees the original code.
        if (exception.GetCode() == DBAR_MSG_PHYSICAL_ARCHIVE_NOT_FOUND) {
            iAELM_Log('E', kFile, __LINE__,
                      L"Error reading physical archive '" + archiveText +
                          L"' from the database --  physical archive not found");
        } else {
            iAELM_Log('E', kFile, __LINE__,
                      L"Error reading physical archive '" + archiveText + L"' from the database -- " +
                          exception.GetText());
        }
        throw;
    } catch (const COMN_Exception& exception) {
        iAELM_Log('E', kFile, __LINE__,
                  L"Error reading physical archive '" + archiveText + L"' from the database -- " + exception.GetText());
        throw;
    }
    DBAR_Medium medium;
    // A medium that cannot be read becomes an exception, so that the caller does not go on with an
    // empty name.
    if (!DBAR_GetMediumById(DBIF_DatabaseFactory::GetDatabase(), info.GetMediumId(), &medium)) {
        const std::wstring text =
            L"Error reading archive medium '" + info.GetMediumId().ToAscii85WString() + L"' from the database";
        throw COMN_Exception(static_cast<int32_t>(ARCH_MSG_UNKNOWN_MEDIUM), text.c_str(), kFile, __LINE__);
    }
    return medium.GetName().std();
}
