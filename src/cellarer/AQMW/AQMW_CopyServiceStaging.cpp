// The logical copy's staging: how the files of the source medium travel
// through the workspace. StartRetrieves reads the source archives' files
// from the catalogue, finds a readable copy of each, queues what the
// workspace can hold and hands it, grouped by the archive copy it comes
// from, to retrieve threads. A retrieved save set is written once to each
// pool that lacks its files (ArchiveRetrievedFiles); an archived one
// releases its workspace files once every pool has them
// (GroomArchivedFiles), and retrieval goes on in the freed space.
#include <bitset>
#include <cwchar>
#include <ctime>

#include "AELM/AELM_FindFileInstance.h"
#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveCollection.h"
#include "AQMW/AQMW_CopyService.h"
#include "AQMW/AQMW_Diagnostics.h"
#include "AQMW/AQMW_MediumArchive.h"
#include "AQMW/AQMW_MediumRetrieve.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_PoolNames.h"
#include "AQMW/AQMW_RetrieveService.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "CORB/CORB_ObjectId.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBAR/DBAR_QueryRegisteredFilesInPhysicalArchive.h"
#include "DBAR/DBAR_UtcStart.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_ReadScope.h"
#include "DBPS/DBPS_PathMigrateHelper.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "MSGQ/MSGQ_TaskMessage.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_TaskText.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_CopyWorkspace.h"
#include "win32/Win32Error.h"

namespace {

// Log entries from here carry the same name as those of AQMW_CopyService.cpp, so a logged line
// number has to be looked up in both.
const wchar_t kFile[] = L"AQMW_CopyService";

// The pool bits of a file's pool word; its source archive is above them.
constexpr uint32_t kPoolBits = 0xFF;
// A full disk is the workspace's trouble and not the copy's: OnSaveSetRetrieved does not blacklist
// a copy for it.
constexpr int32_t kDiskFull = 112;

// Used for debug output. The 51200 bytes added are nearly 0.05 MiB, so the value leans upward:
// 1.01 MiB is shown as 1.1MB.
std::wstring MegabytesText(uint64_t bytes)
{
    wchar_t text[64];
    std::swprintf(text, 64, L"%.1fMB.", static_cast<double>(bytes + 51200) / 1048576.0);
    return text;
}

// The mask drops the source archive's index from a pool word. 0x0305 is archive 3 with pool bits
// 0x05, which counts as 2 pools.
size_t CountPools(uint32_t bits) { return std::bitset<8>(bits & kPoolBits).count(); }

// The catalogue reads of one round of StartRetrieves (each file's copies,
// the media's states) in one read transaction instead of one each: a copy
// that went meanwhile is met by the retrieve, which takes another copy or
// puts the file in the retry set. The scope ends with the round, however
// it ends.
class RoundOfReads {
public:
    explicit RoundOfReads(std::unique_ptr<DBIF_ReadScope>& reads) : m_reads(reads)
    {
        m_reads = std::make_unique<DBIF_ReadScope>(DBIF_DatabaseFactory::GetDatabase());
    }
    ~RoundOfReads() { m_reads.reset(); }
    RoundOfReads(const RoundOfReads&) = delete;
    RoundOfReads& operator=(const RoundOfReads&) = delete;

private:
    // A reference to the service's own pointer, because StartFilesQuery may close the scope and
    // open another in mid-round. The destructor then ends whichever scope is there.
    std::unique_ptr<DBIF_ReadScope>& m_reads;
};

}  // namespace

// ---- the catalogue's files of the source archives ------------------------------

uint32_t AQMW_CopyService::StartFilesQuery()
{
    // An open query must be closed first, as NextSourceArchive does; a second one is refused and
    // the open one is kept.
    if (m_pFilesInSaveSetQuery != nullptr) {
        DIAG_OnPreconditionFailure(L"0 == m_pFilesInSaveSetQuery", nullptr, kFile, __LINE__);
        return 0;
    }
    // Past the last archive the query stays null. TakeNextFile reads that as the sign to turn to
    // the retry set.
    if (m_currentArchive == m_copyInfo.ArchivesEnd()) {
        return 0;
    }
    // The query keeps a transaction of its own for its whole life: it is
    // made outside a round's scope of reads, which would end under it.
    const bool inRound = m_reads != nullptr;
    m_reads.reset();
    m_pFilesInSaveSetQuery = std::make_unique<DBAR_QueryRegisteredFilesInPhysicalArchive>(
        DBIF_DatabaseFactory::GetDatabase(), m_currentArchive->GetPhysicalArchiveId());
    // The rest of the round goes on with a fresh scope, so catalogue reads after this point see a
    // newer state than those before it.
    if (inRound) {
        m_reads = std::make_unique<DBIF_ReadScope>(DBIF_DatabaseFactory::GetDatabase());
    }
    return 0;
}

// Moves the iterator and its index together, since the index is what a file's pool word keeps of
// its source archive. The archive being left is taken off m_archivesNotStarted only now, so one
// that is half read still counts: stopping in the second of three leaves 2.
uint32_t AQMW_CopyService::NextSourceArchive()
{
    m_pFilesInSaveSetQuery.reset();
    if (m_currentArchive != m_copyInfo.ArchivesEnd()) {
        ++m_currentArchive;
        ++m_currentArchiveIndex;
        if (m_archivesNotStarted > 0) {
            --m_archivesNotStarted;
        }
    }
    return StartFilesQuery();
}

// ---- queuing files for retrieval -----------------------------------------------

AQMW_CopyService::Round AQMW_CopyService::TakeNextFile(AQMW_ArchiveCollection& collection,
                                                       AELM_ArchiveFileInstance& file, bool& fromCatalogue,
                                                       uint32_t& archiveIndex, uint64_t available)
{
    // The catalogue's rows come first, and the retry set is used once the last archive is read.
    // The file is only shown to the caller here: it stays the next one until ConsumeFile takes it,
    // so a file that does not fit now is offered again in a later round.
    if (m_pFilesInSaveSetQuery != nullptr) {
        fromCatalogue = true;
        if (!m_isFileRowPending) {
            if (!m_pFilesInSaveSetQuery->GetNext(&m_fileRow)) {
                NextSourceArchive();
                const bool idle = m_retrieveThreadInfo.IsIdle() && m_archiveThreadInfo.IsIdle() &&
                                  collection.numArchives() == 0;
                if (m_currentArchive != m_copyInfo.ArchivesEnd()) {
                    // The next archive's query is open by now, even if the round stops.
                    // StartRetrieves makes the same test again before it reads the first row.
                    return MayStartSourceArchive(available, !idle) ? Round::next : Round::stop;
                }
                // With archives already gathered the round ends, so that they are handed out
                // first. With none gathered the loop goes on, finds no query and takes the retry
                // set.
                return collection.numArchives() == 0 ? Round::next : Round::stop;
            }
            m_isFileRowPending = true;
            m_fileRowArchiveIndex = m_currentArchiveIndex;
        }
        // A copy, not the job's file: writing it or deleting its workspace
        // file changes nothing of the registered file in the catalogue.
        const bool isFile = m_fileRow.GetPathKind() == DBAR_ArchiveFile::kPathKindFile;
        file = AELM_ArchiveFileInstance(isFile, AELM_ArchiveFileInstance::kCopyOnly);
        file.InitFromCatalogue(m_fileRow.GetFileId(), m_fileRow.GetPathId(), m_fileRow.GetUncPath().std(), isFile);
        file.setModifiedDateWhenArchived(m_fileRow.GetModifiedTime());
        file.SetCreationDateWhenArchived(m_fileRow.GetCreationTime());
        // The CRC is passed on only when the catalogue marks it as valid, so an unset value is not
        // taken for a real one.
        if (m_fileRow.IsCrcWhenArchivedValid()) {
            file.SetCrc(m_fileRow.GetCrc());
        }
        file.setFileSize(m_fileRow.GetSize());
        archiveIndex = m_fileRowArchiveIndex;
        return Round::queue;
    }
    fromCatalogue = false;
    AELM_ArchiveFileInstance* first = nullptr;
    // Starting over gives the first entry each time. ConsumeFile does the same, and so removes the
    // very file that was shown here.
    m_retrySet.ResetIterator();
    if (!m_retrySet.NextFile(first)) {
        return Round::stop;
    }
    if (!m_isRetrySetUsed) {
        m_isRetrySetUsed = true;
        SendMessage(AQMW_MSG_RETRYING_FAILED_FILES);
    }
    file = *first;
    // Clears the state left by the failure, so that the file is handed out as work to do.
    file.setPending();
    archiveIndex = file.GetPoolInfo() >> 8;
    return Round::queue;
}

// While threads are busy, the next archive is begun only if it fits the free workspace as a whole
// and not too many files are held. A refusal is no failure: the round ends and a later one asks
// again.
bool AQMW_CopyService::MayStartSourceArchive(uint64_t available, bool active) const
{
    // With nothing active the archive is read file by file, and the
    // workspace is empty.
    if (!active) {
        return true;
    }
    // Two archives' files: one archive's written while the next one's are
    // retrieved. At most this and one archive more are held at once.
    const uint32_t perArchive = AELM_GetMaxFilesPerArchive();
    // With a limit of 1000 files an archive, the next one waits until fewer than 2000 files are in
    // the workspace. A limit of 0 is taken as 1, which keeps the bound above zero.
    const size_t filesAhead = 2 * size_t{perArchive > 0 ? perArchive : 1};
    return m_currentArchive->GetSize() <= available && m_workspace->GetFileCount() < filesAhead;
}

// Takes away the file TakeNextFile last showed. Only catalogue files raise m_filesExamined, so a
// file that is tried again is counted once.
void AQMW_CopyService::ConsumeFile(bool fromCatalogue)
{
    if (fromCatalogue) {
        m_isFileRowPending = false;
        ++m_filesExamined;
        return;
    }
    AELM_ArchiveFileInstance* first = nullptr;
    m_retrySet.ResetIterator();
    if (m_retrySet.NextFile(first)) {
        // The key is read from the entry, so it has to be erased before the entry itself is
        // removed.
        m_inRetrySet.erase(SourceFileOf(*first));
        m_retrySet.RemoveCurrentFile();
    }
}

// The shift leaves out the pool bits. The same file failing in two pools therefore has one key and
// is tried again once for both.
AQMW_CopyService::SourceFileKey AQMW_CopyService::SourceFileOf(const AELM_ArchiveFileInstance& file)
{
    return {file.GetPoolInfo() >> 8, file.GetFileId(), file.GetPathId()};
}

// Puts a failed file up for another round, with a limit on how often. A file already waiting is
// left alone and its failure is not counted. With a limit of 3, the fourth counted failure would
// report the file as unavailable.
void AQMW_CopyService::TakeAgain(AELM_ArchiveFileInstance& file)
{
    const SourceFileKey key = SourceFileOf(file);
    if (m_inRetrySet.count(key) != 0) {
        return;
    }
    if (++m_retries[key] > AQMW_RetrieveService::kMaxRetries) {
        iAQMW_Log('W', kFile, __LINE__,
                  L"Not taking '" + file.pathName().std() + L"' again: it failed as often as allowed");
        ReportRetryFileUnavailable(file, std::get<0>(key));
        return;
    }
    m_inRetrySet.insert(key);
    m_retrySet.AddFile(file);
}

// Books a file into the workspace and adds it to the archive copy that the finder has just chosen,
// so it must be called before the finder is reset. The first file from an archive copy also sets
// up the archive, its folder and, for a medium new to the collection, a thread.
void AQMW_CopyService::QueueFile(AQMW_ArchiveCollection& collection, AELM_FindFileInstance& finder,
                                 AELM_ArchiveFileInstance& file, uint64_t& available, uint64_t& present)
{
    const COMN_Guid archiveId = finder.GetChosenCopy().physicalArchiveId;
    if (!collection.HasArchive(archiveId)) {
        const COMN_Guid jacketId = file.GetArchivedJacketId();
        bool migrated = false;
        const CORB_ObjectId jacket(jacketId);
        DBPS_PathMigrateHelper migration(&jacket, migrated, "AQMW");
        migration.Execute();
        LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                       L"Path migration for job " << jacketId.ToUuidWString() << L" returned "
                                                  << (migrated ? L"true" : L"false"));
        AELM_ArchiveBase::Ptr archive(
            new AELM_ExistingArchive(archiveId, file.GetArchiveTime(), jacketId, 0, file.GetArchivedJacketName()));
        const bool isNewMedium = collection.AddArchive(archive);
        AMDM_MediumPtr medium = collection.GetMediumPtr(archiveId);
        archive->SetBlockSize(medium->GetBlockSize());
        // The retrieve restores into this folder, and nowhere outside the workspace.
        archive->SetTargetRoot(m_workspace->GetPath());
        const std::wstring folder = m_workspace->GetPath() + L"\\" + archiveId.ToUuidWString();
        LFIL_CreateDirectoryTree(folder.c_str());
        if (isNewMedium) {
            MediumThreadPtr thread(new AQMW_MediumRetrieve(GetMailbox(), medium, false));
            // The thread is in the tables before it starts. A message from a sender they do not
            // know would raise a fatal error in OnArchiveProcessed.
            AddRetrieveThread(thread);
            collection.AddThread(thread);
            thread->Start();
        }
    }
    const uint64_t size = file.fileSize();
    // This archive copy already supplies the file, so it is not staged twice. Its size goes to
    // present, since no thread will report progress for it.
    if (collection.ContainsFile(archiveId, file)) {
        ++m_filesAlreadyQueued;
        present += size;
        return;
    }
    std::wstring path = m_workspace->FilePath(archiveId, file.GetPathId());
    // The path is settled before it is booked and before the file gets it. Later releases look the
    // file up by its path, so the booking and the file must agree.
    m_workspace->MakeUniqueFileKey(path);
    m_workspace->AddQueuedFile(path, size);
    file.SetPath(path);
    collection.AddFile(archiveId, file);
    // Stops at zero, because an unsigned value below it would wrap and look like endless room.
    available -= size < available ? size : available;
}

// Runs one round: it takes files until the workspace is full, the source stops or an abort comes,
// then hands them to the retrieve threads. Having no room is not an error and returns 0, with the
// amount wanted in m_tempBytesNeeded. A nonzero result means that the free space could not be
// read.
uint32_t AQMW_CopyService::StartRetrieves()
{
    if (m_workspace == nullptr || (m_pFilesInSaveSetQuery == nullptr && m_retrySet.GetFileCount() == 0)) {
        return 0;
    }
    uint64_t freeBytes = 0;
    uint32_t error = 0;
    if (!GetFreeSpace(freeBytes, error, true)) {
        return error;
    }
    const uint64_t reserve = GetReservedBytes();
    if (freeBytes < reserve) {
        // Asks for 1 GiB above the reserve, as no particular file has been looked at yet. With the
        // default reserve of 1 GiB the message names 2048 MB.
        m_tempBytesNeeded = reserve + uint64_t(1024) * 1048576;
        return 0;
    }
    const uint64_t maxSpace = static_cast<uint64_t>(m_copyInfo.GetMaxSpace());
    const uint64_t inUse = m_workspace->GetBytesInUse();
    // The smaller of what the disk can spare and what the job may still use. With 10 GiB free, 1
    // GiB reserved, a limit of 6 GiB and 2 GiB in use, it is min(9, 4) = 4 GiB. A limit already
    // reached gives 0, and no file is taken.
    uint64_t available = std::min(freeBytes - reserve, maxSpace > inUse ? maxSpace - inUse : 0);
    uint64_t present = 0;
    const bool active = !m_retrieveThreadInfo.IsIdle() || !m_archiveThreadInfo.IsIdle();
    // Holds at the start of an archive whose query is open but not yet read, the state in which
    // TakeNextFile leaves it after refusing to go on.
    if (m_pFilesInSaveSetQuery != nullptr && m_pFilesInSaveSetQuery->IsFirst() && !m_isFileRowPending &&
        !MayStartSourceArchive(available, active)) {
        return 0;
    }

    AQMW_ArchiveCollection collection;
    // Busy threads join the collection, so that more files from a medium they already hold go to
    // them. Threads with no save set are left out, as they are told to finish.
    for (const auto& [threadId, entry] : m_retrieveThreadInfo) {
        if (entry.nActiveSaveSets > 0) {
            collection.AddThread(entry.thread);
        }
    }
    AELM_FindFileInstance finder(GetBlackList());
    finder.GetMediumState(m_pSourceMedium->GetMediumId(), true);
    // Kept in the job's order, because bit i of poolBits is later tested as pool i by
    // ArchiveForPool.
    std::vector<std::wstring> targetPools;
    for (const std::wstring& text : m_copyInfo.GetArchivePools()) {
        targetPools.push_back(AQMW_ParsePoolName(text).pool);
    }

    const RoundOfReads reads(m_reads);
    while (available > 0 && !IsAbortPending()) {
        finder.Reset();
        AELM_ArchiveFileInstance file(true, AELM_ArchiveFileInstance::kCopyOnly);
        bool fromCatalogue = false;
        uint32_t archiveIndex = 0;
        const Round round = TakeNextFile(collection, file, fromCatalogue, archiveIndex, available);
        if (round == Round::stop) {
            break;
        }
        if (round == Round::next) {
            continue;
        }
        uint32_t poolBits = 0;
        const AELM_CopyResult found = finder.FindCopyOfVersion(file, m_copyInfo.GetRetrievePools(),
                                                               AELM_FindFileInstance::kModeAnyCopy, targetPools, poolBits);
        // No acceptable copy, or one on a medium whose state is below offline. The file is
        // reported and consumed, so that the round can go on to the next one.
        if (found.code != AELM_CopyAccepted || found.bestState < AELM_MediumOffline) {
            if (fromCatalogue) {
                ReportFileUnavailable(file, archiveIndex);
            } else {
                ReportRetryFileUnavailable(file, archiveIndex);
            }
            ConsumeFile(fromCatalogue);
            continue;
        }
        const uint64_t size = file.fileSize();
        // There is no pool left to write to, so the file is not staged. A retried file may reach
        // this point once its pools have it; it is not counted here, as its catalogue row was
        // counted in the first round.
        if (CountPools(poolBits) >= targetPools.size()) {
            if (fromCatalogue) {
                ++m_filesInAllPools;
                present += size;
            }
            ConsumeFile(fromCatalogue);
            continue;
        }
        if (size > available) {
            // A file above the job's whole limit would not fit even in an empty workspace, and
            // waiting for it would hold up the copy for good. It is reported and passed over.
            if (fromCatalogue && size > maxSpace) {
                SendMessage(AQMW_MSG_COPY_FILE_LARGER_THAN_WORKSPACE,
                            {file.pathName(), iAQMW_Number((size + 524288) / 1048576),
                             iAQMW_Number(iAQMW_MiB(maxSpace))});
                ++m_filesUnavailable;
                ConsumeFile(fromCatalogue);
                continue;
            }
            // The file would fit in a workspace with more room, so it is not consumed and comes
            // first in the next round. For a file of 5 GiB and a reserve of 1 GiB, 6 GiB are asked
            // for.
            m_tempBytesNeeded = size + reserve;
            break;
        }
        ConsumeFile(fromCatalogue);
        // The pool word holds the source archive above the pool bits. Archive 3 with copies in
        // pools 0 and 2 gives 3 * 256 + 5 = 773, and 773 >> 8 gives 3 back.
        file.SetPoolInfo(archiveIndex * 256 + (poolBits & kPoolBits));
        QueueFile(collection, finder, file, available, present);
    }

    // These bytes pass through no thread, so all their phases are added at once; otherwise the
    // progress would stop short of its total. They are also taken off each pool's allocation,
    // since they will not be written there.
    if (present > 0) {
        AddProgress(present * PhasesPerByte());
        for (AMDM_MediumAllocation& allocation : m_poolAllocations) {
            allocation.ConsumeBytes(present);
        }
    }
    collection.ProcessArchives(m_isRetrySetUsed, !m_copyInfo.GetSkipOnError());
    collection.ResetMediumCursor();
    // The counts are raised after the work is handed out. The threads reply through this service's
    // mailbox, so a reply is handled after this round has set its count.
    for (uint32_t threadId = collection.NextThreadId(); threadId != 0; threadId = collection.NextThreadId()) {
        m_retrieveThreadInfo.Add(threadId, static_cast<int32_t>(collection.GetThreadArchiveCount(threadId)));
    }
    collection.ReleaseThreads();
    LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Temp space reserved before retrieves is " << MegabytesText(m_workspace->GetBytesInUse()));
    return 0;
}

// The thread starts with no save sets; StartRetrieves raises the count when work is handed out.
// The 0 stands in the place of a pool index, which a retrieve thread does not have.
void AQMW_CopyService::AddRetrieveThread(const MediumThreadPtr& thread)
{
    AddMediumThread(thread);
    m_retrieveThreadInfo.Insert(thread->id(), 0, thread);
}

// The pool index lets ArchiveForPool tell which busy media already belong to a pool.
void AQMW_CopyService::AddArchiveThread(const MediumThreadPtr& thread, uint32_t poolIndex)
{
    AddMediumThread(thread);
    m_archiveThreadInfo.Insert(thread->id(), poolIndex, thread);
}

// ---- files without a readable copy ---------------------------------------------

void AQMW_CopyService::ReportUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex, bool retry)
{
    // Counted for each source archive, over first tries and retries alike. When errors are
    // skipped, only the first failure in an archive sends a message.
    const uint32_t failures = ++m_failuresPerArchive[archiveIndex];
    const uint32_t code = file.GetStatus().GetCode();
    const RWWString path = file.pathName();
    const RWWString modified = iAQMW_TimeText(file.modifiedDateWhenArchived());
    const RWWString crc = iAQMW_Number(file.crcWhenArchived());
    const std::wstring forkFault = file.GetForkFault();
    const RWWString errorText = forkFault.empty() ? iAQMW_StatusText(file.GetStatus()) : RWWString(forkFault);
    // The index may lie past the job's list, in which case the archive id and jacket are shown as
    // empty texts.
    const AELM_PhysicalArchiveEntry* source = SourceArchive(archiveIndex);
    const RWWString archiveId = source != nullptr ? source->GetPhysicalArchiveId().ToUuidWString() : std::wstring();
    const RWWString jacket = source != nullptr ? source->GetJacketName() : RWWString();
    // A file from the catalogue had no copy to read, so one message does for it. A retried file
    // has been read before, and its status tells which cause to name.
    if (!m_copyInfo.GetSkipOnError()) {
        if (!retry) {
            SendMessage(AQMW_MSG_COPY_FILE_UNAVAILABLE, {path, modified, crc, file.GetFileId().ToAscii85WString()});
        } else if (!forkFault.empty()) {
            SendMessage(AQMW_MSG_RETRIEVE_FORKS_NOT_WRITTEN, {path, errorText});
        } else if (code == ARCH_MSG_OVERWRITE_DENIED) {
            SendMessage(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED, {path, path});
        } else if (code == ARCH_MSG_FILE_NAME_MISMATCH) {
            SendMessage(AQMW_MSG_RETRIEVE_NAME_MISMATCH, {path});
        } else if (code == ARCH_MSG_ARCHIVE_CRC_MISMATCH) {
            SendMessage(AQMW_MSG_COPY_RETRY_CRC_MISMATCH, {path, crc});
        } else if (code == ARCH_MSG_ARCHIVE_DATE_MISMATCH) {
            SendMessage(AQMW_MSG_COPY_RETRY_DATE_MISMATCH, {path, modified});
        } else {
            SendMessage(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, errorText});
        }
    } else if (failures == 1) {
        // Skipping on errors: the first failing file of a source archive
        // stands for the rest of it.
        if (!retry) {
            SendMessage(AQMW_MSG_COPY_ARCHIVE_FILE_UNAVAILABLE, {path, modified, crc, archiveId, jacket});
        } else if (code == ARCH_MSG_ARCHIVE_CRC_MISMATCH) {
            SendMessage(AQMW_MSG_COPY_ARCHIVE_CRC_MISMATCH, {path, archiveId, jacket});
        } else if (code == ARCH_MSG_ARCHIVE_DATE_MISMATCH) {
            SendMessage(AQMW_MSG_COPY_ARCHIVE_DATE_MISMATCH, {path, archiveId, jacket});
        } else {
            SendMessage(AQMW_MSG_COPY_ARCHIVE_FILE_ERROR, {errorText, path, archiveId, jacket});
        }
    }
    // Counted even when no message was sent, as CleanupService needs the full number to work out
    // which files are missing.
    ++m_filesUnavailable;
}

void AQMW_CopyService::ReportFileUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex)
{
    ReportUnavailable(file, archiveIndex, false);
}

void AQMW_CopyService::ReportRetryFileUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex)
{
    ReportUnavailable(file, archiveIndex, true);
}

// ---- a retrieved save set ------------------------------------------------------

uint32_t AQMW_CopyService::OnSaveSetRetrieved(const AELM_ArchiveBase::Ptr& saveSet)
{
    if (IsAbortPending() || saveSet.Get() == nullptr) {
        return 0;
    }
    AELM_ArchiveFileInstance* file = nullptr;
    saveSet->ResetIterator();
    // The state kSkipped marks a file that was retrieved well. Whatever is in another state failed
    // and is taken out here, so that only files present in the workspace go on to the pools.
    while (saveSet->NextFileNotInState(AELM_ArchiveFileInstance::kSkipped, file)) {
        const ARCH_ErrorCode status = file->GetStatus();
        const bool diskFull = status.IsDiskError() && status.GetCode() == kDiskFull;
        m_allFilesProcessed = false;
        m_workspace->DropFailedFile(*file);
        if (!file->GetForkFault().empty()) {
            // The workspace cannot take the file's forks: every copy would
            // meet the same, and the copy read is not to blame.
            ReportRetryFileUnavailable(*file, file->GetPoolInfo() >> 8);
            saveSet->RemoveCurrentFile();
            continue;
        }
        // The finder is built on this list, so a listed copy is avoided in the next round. A full
        // disk or a wrong medium says nothing against the copy itself, which may be tried again.
        if (status.IsError() && !diskFull && status.GetCode() != ARCH_MSG_WRONG_MEDIUM) {
            GetBlackList()->AddFromError(*saveSet, *file);
        }
        // The file is put in the retry set before it is removed, because the pointer refers to the
        // save set's current entry.
        TakeAgain(*file);
        saveSet->RemoveCurrentFile();
    }
    return ArchiveRetrievedFiles(saveSet);
}

// Counts the files still to be placed in one pool and adds up their archive size. A file that
// already has the pool's bit is switched to setState, so a second call for the same pool does not
// count it as present again. The number and size to place start from zero in each call, while the
// present totals add up.
uint32_t AQMW_CopyService::CountFilesForPool(AELM_SaveSet& saveSet, int32_t scanState, uint32_t poolBit,
                                             uint64_t& bytesToPlace, int32_t setState, uint32_t& countPresent,
                                             uint64_t& bytesPresent)
{
    uint32_t toPlace = 0;
    bytesToPlace = 0;
    AELM_ArchiveFileInstance* file = nullptr;
    saveSet.ResetIterator();
    while (saveSet.NextFileInState(scanState, file)) {
        if ((file->GetPoolInfo() & poolBit) != 0) {
            SetFileState(*file, setState);
            ++countPresent;
            bytesPresent += file->fileSize();
            continue;
        }
        ++toPlace;
        bytesToPlace += file->GetArchiveSize();
    }
    return toPlace;
}

void AQMW_CopyService::SetFileState(AELM_ArchiveFileInstance& file, int32_t state)
{
    if (state == AELM_ArchiveFileInstance::kSkipped) {
        file.setSkipped();
    } else {
        file.setPending();
    }
}

uint32_t AQMW_CopyService::ArchiveRetrievedFiles(const AELM_ArchiveBase::Ptr& saveSet)
{
    // Large files come first, so the smaller ones can fill the room that is left on a medium.
    saveSet->SortBySizeDescending();
    AQMW_ArchiveCollection collection;
    for (const auto& [threadId, entry] : m_archiveThreadInfo) {
        if (entry.nActiveSaveSets > 0) {
            collection.AddThread(entry.thread);
        }
    }
    uint32_t result = 0;
    // Two states mark what a pool has dealt with. The retrieved files start as kSkipped; pool 0
    // turns them to kPending, pool 1 turns them back, and so on, with the roles swapped after each
    // pool. It works only because ArchiveForPool leaves no file in the scanned state.
    int32_t scanState = AELM_ArchiveFileInstance::kSkipped;
    int32_t setState = AELM_ArchiveFileInstance::kPending;
    for (uint32_t pool = 0; pool < m_poolAllocations.size(); ++pool) {
        bool aborted = false;
        const uint32_t poolResult = ArchiveForPool(collection, *saveSet, pool, scanState, setState, aborted);
        if (aborted) {
            return result;
        }
        // The first pool's failure is kept, and the remaining pools are still served.
        if (result == 0) {
            result = poolResult;
        }
        std::swap(scanState, setState);
    }
    // A file that no pool took is not kept: nothing would release it.
    AELM_ArchiveFileInstance* file = nullptr;
    saveSet->ResetIterator();
    while (saveSet->NextFile(file)) {
        if (m_workspace->HasFile(file->GetPath()) && m_workspace->GetPoolReferences(file->GetPath()) == 0) {
            m_workspace->ReleaseArchivedFile(*file);
        }
    }
    for (size_t i = 0; i < collection.numArchives(); ++i) {
        auto* archive = dynamic_cast<AELM_NewArchive*>(collection.GetArchive(i).Get());
        if (archive->nextMediumId().IsNull()) {
            DIAG_OnAssertFailure(L"!pArchive->nextMediumId().isNull()", nullptr, kFile, __LINE__);
        }
        XGEN_TaskMessageData data;
        data.SetCode(AQMW_MSG_COPY_ARCHIVE_QUEUED);
        data.AddParameter(static_cast<int32_t>(archive->GetFileCount()), 10);
        data.AddParameter(archive->nextMediumName());
        data.SetObjectKind(MSGQ_TaskMessage::kObjectKind);
        data.SetId(archive->GetJacketId());
        RelayTaskMessage(data);
    }
    // The archives are handed out after the pools have all added their references. None can finish
    // and release a workspace file that another pool has yet to claim.
    collection.ProcessArchives(false, false);
    collection.ResetMediumCursor();
    for (uint32_t threadId = collection.NextThreadId(); threadId != 0; threadId = collection.NextThreadId()) {
        m_archiveThreadInfo.Add(threadId, static_cast<int32_t>(collection.GetThreadArchiveCount(threadId)));
        // A thread may have been started for an archive that was then removed as empty. No save
        // set will come back from it, so it is told to finish here.
        if (m_archiveThreadInfo.IsThreadIdle(threadId)) {
            m_archiveThreadInfo.Get(threadId).thread->RequestFinishMedium();
        }
    }
    collection.ReleaseThreads();
    return result;
}

// Writes the save set's missing files to one pool, over as many media as needed. Each pass
// reserves one medium and fills one new archive, until no file is left or the pool is switched
// off. A pool's failure does not stop the copy; aborted is set only when an abort cuts the filling
// short.
uint32_t AQMW_CopyService::ArchiveForPool(AQMW_ArchiveCollection& collection, AELM_ArchiveBase& saveSet,
                                          uint32_t poolIndex, int32_t scanState, int32_t setState, bool& aborted)
{
    const AQMW_PoolAccess pool = AQMW_ParsePoolName(m_copyInfo.GetArchivePoolName(poolIndex));
    const uint32_t poolBit = 1u << poolIndex;
    uint64_t bytesPresent = 0;
    AMDM_MediumIdSet avoid;
    // Media on which this pool is still writing are avoided. The media chosen in this call are
    // added too, so each pass goes to another medium.
    for (const auto& [threadId, entry] : m_archiveThreadInfo) {
        if (entry.poolIndex == poolIndex && entry.nActiveSaveSets > 0) {
            avoid.insert(entry.thread->GetMediumId());
        }
    }
    // Made once for the call, so that the archives of this save set in this pool share one logical
    // id, however many media they span.
    const COMN_Guid logicalId = COMN_Guid(COMN_Guid::kCreate);
    // The copy's run started as its source's did: the catalogue's instant
    // of that start, where it keeps one, is carried over as it is (the
    // local date-time of the source's start is read in this computer's
    // zone, which need not be the one it was written in).
    const RWTime utcStart = DBAR_QueryUtcStart(saveSet.GetPhysicalArchiveId());
    const size_t first = collection.numArchives();
    uint32_t result = 0;
    while (m_isPoolActive[poolIndex]) {
        uint64_t bytesToPlace = 0;
        const uint32_t toPlace = CountFilesForPool(saveSet, scanState, poolBit, bytesToPlace, setState,
                                                   m_filesPresentPerPool[poolIndex], bytesPresent);
        if (toPlace == 0) {
            break;
        }
        AMDM_MediumPtr medium;
        try {
            medium = AMDM_MediumFactoryBase::ReserveSpaceOnMedia(
                pool.mediumClass, pool.locationKind, bytesToPlace, toPlace,
                static_cast<uint32_t>(saveSet.CountDirectories()), pool.pool, 0.1, avoid,
                m_poolAllocations[poolIndex]);
            // A null medium is turned into the exception for a pool without a writable medium, so
            // both cases take the same path below.
            if (medium.isNull()) {
                DIAG_OnAssertFailure(L"!pMedium.isNull()", nullptr, kFile, __LINE__);
                throw COMN_Exception(ARCH_MSG_NO_WRITABLE_MEDIUM, L"No medium reserved.", kFile, __LINE__);
            }
            if (medium->GetMediumId() == m_pSourceMedium->GetMediumId()) {
                DIAG_OnAssertFailure(L"pMedium->mediumId() != m_pSourceMedium->mediumId()", nullptr, kFile, __LINE__);
            }
            avoid.insert(medium->GetMediumId());
            auto* made = new AELM_NewArchive(logicalId, saveSet.GetArchiveTime(), medium->GetMediumId(), pool.pool,
                                             saveSet.GetJacketId(), saveSet.GetJacketType(), saveSet.GetJacketName());
            made->GetCatalogueRecord().SetUtcStart(utcStart);
            AELM_ArchiveBase::Ptr archive(made);
            archive->SetMediumKind(pool.mediumClass, pool.locationKind);
            archive->SetUserValue(poolIndex);
            // A medium that has a thread in the collection takes the archive as further work for
            // it. Otherwise a thread is made, and it is entered in the tables before it starts.
            if (collection.HasMedium(medium->GetMediumId())) {
                collection.AddArchiveOnMedium(medium, archive);
            } else {
                MediumThreadPtr thread(new AQMW_MediumArchive(GetMailbox(), medium, m_copyInfo.GetVerify()));
                AddArchiveThread(thread, poolIndex);
                thread->Start();
                collection.AddArchiveWithThread(medium, archive, thread);
            }
        } catch (const COMN_Exception& error) {
            const int32_t code = error.GetCode();
            // These four codes concern the pool alone: it is switched off for the rest of the copy
            // and the others go on. Any other exception is passed to the caller.
            if (code == ARCH_MSG_UNKNOWN_MEDIA_POOL || code == ARCH_MSG_NO_WRITABLE_MEDIUM ||
                code == ARCH_MSG_MEDIUM_ALLOCATION_FAILED || code == ARCH_MSG_RSM_UNREACHABLE) {
                SendPoolFailure(code, pool);
                m_isPoolActive[poolIndex] = false;
                break;
            }
            iAQMW_Log('E', kFile, __LINE__, L"Unexpected COMN exception caught = " + iAQMW_Report(error));
            throw;
        }
        AELM_ArchiveBase::Ptr archivePtr = collection.GetArchive(collection.numArchives() - 1);
        auto& archive = dynamic_cast<AELM_NewArchive&>(*archivePtr);
        if (!FillArchive(archive, medium, saveSet, scanState, setState)) {
            aborted = true;
            return result;
        }
        // Not even one file fitted the reserved medium, and another pass could end the same way.
        // The empty archive is removed and the pool switched off, which ends the loop.
        if (archive.GetFileCount() == 0) {
            if (result == 0) {
                iAQMW_Log('E', kFile, __LINE__,
                              GetServiceName().std() + L" added no files to the new archive for media pool " +
                                  pool.pool + L" probably a lack of space -- largest available medium space is " +
                                  std::to_wstring(medium.GetReservedBytes()) + L" bytes on medium " +
                                  medium->GetName());
                result = ARCH_MSG_NOT_ENOUGH_SPACE;
            }
            m_isPoolActive[poolIndex] = false;
            collection.RemoveArchive(archive.GetPhysicalArchiveId());
            break;
        }
        // The reservation was made for the files still to be placed, and fewer may have fitted.
        // The surplus over what the filled archive needs is given back: with 1000 MB reserved and
        // 700 MB estimated, 300 MB. The comparison keeps the unsigned difference from wrapping.
        const uint64_t estimate = medium->EstimateArchiveSize(pool.locationKind, archive.GetTotalFileBytes(),
                                                              static_cast<uint32_t>(archive.GetFileCount()),
                                                              static_cast<uint32_t>(archive.CountDirectories()));
        const uint64_t reserved = medium.GetReservedBytes();
        if (reserved < estimate) {
            DIAG_OnAssertFailure(L"excessReservedSpace >= 0", nullptr, kFile, __LINE__);
        } else {
            medium.Unreserve(reserved - estimate);
        }
        iAQMW_Log('i', kFile, __LINE__,
                      medium->GetName() + L" -- current reserved space is " +
                          std::to_wstring(medium.GetReservedBytes()) + L" bytes, total reserved is " +
                          std::to_wstring(medium->GetReservedBytes()) + L" bytes, remaining space is " +
                          std::to_wstring(medium->GetAvailableBytes()) + L" bytes.");
    }
    // Files this pool did not take go on to the next pool all the same.
    AELM_ArchiveFileInstance* left = nullptr;
    // The next pool scans for setState, so a file left in the old state would be passed over
    // there.
    saveSet.ResetIterator();
    while (saveSet.NextFileInState(scanState, left)) {
        SetFileState(*left, setState);
    }
    // The archives of this pool name each other's media in a ring.
    const size_t end = collection.numArchives();
    // Three archives on media A, B and C point to B, C and A; a single archive points to its own
    // medium. ArchiveRetrievedFiles asserts that each archive has a next medium.
    for (size_t i = first; i < end; ++i) {
        const size_t next = i + 1 < end ? i + 1 : first;
        auto* current = dynamic_cast<AELM_NewArchive*>(collection.GetArchive(i).Get());
        AMDM_MediumPtr nextMedium = collection.GetMediumPtr(collection.GetArchive(next)->GetPhysicalArchiveId());
        current->SetNextMedium(nextMedium->GetMediumId(), nextMedium->GetName());
    }
    m_saveSetsCreatedPerPool[poolIndex] += static_cast<uint32_t>(end - first);
    // These files were retrieved for other pools, and their retrieve is counted elsewhere. Only
    // this pool's write, and verify if asked for, is added here.
    if (bytesPresent > 0) {
        AddProgress(bytesPresent * (m_copyInfo.GetVerify() ? 2 : 1));
        m_poolAllocations[poolIndex].ConsumeBytes(bytesPresent);
    }
    return result;
}

// Goes once through the save set and adds each file that fits. One that is too large is passed
// over and keeps its state for the next medium, while smaller ones after it can still be taken.
// Returns false only on an abort.
bool AQMW_CopyService::FillArchive(AELM_NewArchive& archive, AMDM_MediumPtr& medium, AELM_SaveSet& saveSet,
                                   int32_t scanState, int32_t setState)
{
    int32_t kind = 0;
    int32_t mediumClass = 0;
    archive.GetMediumKind(mediumClass, kind);
    AELM_ArchiveFileInstance* file = nullptr;
    saveSet.ResetIterator();
    for (;;) {
        // Worked out afresh after each file, since the files and directories added so far all take
        // from the room. With 100 MB left, a file of 120 MB is passed over and one of 80 MB is
        // added.
        const uint64_t remaining =
            medium.GetRemainingSpace(kind, archive.GetTotalFileBytes(), static_cast<uint32_t>(archive.GetFileCount()),
                                     static_cast<uint32_t>(archive.CountDirectories()));
        if (IsAbortPending()) {
            return false;
        }
        if (remaining == 0 || !saveSet.NextFileInState(scanState, file)) {
            return true;
        }
        // A file must be strictly smaller than the room left.
        if (file->GetArchiveSize() < remaining) {
            // The file must be pending when it is added, because GroomArchivedFiles reads kSkipped
            // as archived. Its state in the save set is switched afterwards, so that no later pass
            // of this pool takes it again.
            file->setPending();
            archive.AddFile(*file);
            SetFileState(*file, setState);
            // One reference for each pool that took the file. GroomArchivedFiles gives it back
            // when that pool's archive returns.
            m_workspace->AddPoolReference(file->GetPath());
        }
    }
}

void AQMW_CopyService::SendPoolFailure(int32_t code, const AQMW_PoolAccess& pool)
{
    if (code == ARCH_MSG_UNKNOWN_MEDIA_POOL) {
        SendMessage(AQMW_MSG_UNKNOWN_POOL, {pool.pool});
    } else if (code == ARCH_MSG_NO_WRITABLE_MEDIUM) {
        ReportNoWritableMedium(pool.mediumClass, pool.pool);
    } else if (code == ARCH_MSG_MEDIUM_ALLOCATION_FAILED) {
        SendMessage(AQMW_MSG_POOL_ALLOCATION_FAILED, {pool.pool});
    } else {
        // What remains of the four codes ArchiveForPool passes on is the unreachable RSM, which is
        // not a matter of one pool, so none is named.
        SendMessage(AQMW_MSG_RSM_DOWN);
    }
}

// ---- an archived save set ------------------------------------------------------

uint32_t AQMW_CopyService::OnSaveSetArchived(const AELM_ArchiveBase::Ptr& archive)
{
    // The workspace files are released first, so that the test and the new round count the space
    // they held.
    GroomArchivedFiles(archive);
    if (static_cast<uint64_t>(m_copyInfo.GetMaxSpace()) > m_workspace->GetBytesInUse() && !IsAbortPending()) {
        return StartRetrieves();
    }
    return 0;
}

uint32_t AQMW_CopyService::GroomArchivedFiles(const AELM_ArchiveBase::Ptr& archive)
{
    if (archive.Get() == nullptr) {
        return 0;
    }
    // The user value is the pool index that ArchiveForPool stored in the archive.
    const uint32_t pool = archive->GetUserValue();
    AELM_ArchiveFileInstance* file = nullptr;
    archive->ResetIterator();
    while (archive->NextFile(file)) {
        // Released whether the write went well or not, as this pool is done with the file. A file
        // that other pools still refer to stays in the workspace.
        m_workspace->ReleaseArchivedFile(*file);
        if (file->GetState() == AELM_ArchiveFileInstance::kSkipped) {
            ++m_filesArchivedPerPool[pool];
            continue;
        }
        m_allFilesProcessed = false;
        const uint32_t code = file->GetStatus().GetCode();
        // A wrong CRC or date speaks against the staged file, so it is fetched again, and the next
        // round looks up afresh which pools lack it. Files with other errors are not retried;
        // CleanupService finds them as missing from this pool.
        if (file->GetStatus().IsError() &&
            (code == ARCH_MSG_ARCHIVE_CRC_MISMATCH || code == ARCH_MSG_ARCHIVE_DATE_MISMATCH)) {
            iAQMW_Log('E', kFile, __LINE__,
                          L"Copy failed to archive " + file->pathName().std() + L"." + iAQMW_StatusText(file->GetStatus()));
            TakeAgain(*file);
        }
    }
    LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Temp space in use after groom is " << MegabytesText(m_workspace->GetBytesInUse()));
    return 0;
}
