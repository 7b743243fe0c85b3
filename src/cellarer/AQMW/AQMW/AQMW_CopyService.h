#pragma once
// The service of a "MediumLogicalCopy" task: copies the archived content of
// one source medium, archive by archive and file by file, into new archives
// on media of one to eight target pools. Blocks are not copied: every file
// of every physical archive on the source medium is looked up in the
// catalogue, retrieved from a readable copy (not necessarily the one on the
// source medium) into a temporary workspace on disk, and written from there
// once to each target pool that lacks it. Retrieve threads fill the
// workspace while archive threads empty it; the workspace holds at most the
// task's limit and what the disk has free beyond the reserve for others
// ("CopySpaceReservedForOthers" MB of section "Archiver").
//
// A source file passes through: catalogue row → file with a chosen copy →
// queued in a retrieve thread's archive (a workspace file with no pool yet)
// → restored, or failed into the retry set → placed in one new archive per
// pool that lacks it → archived, or failed with a CRC or date mismatch into
// the retry set → released when every pool has it (the workspace file is
// deleted). Source archives are read in catalogue order; the retry set is
// drained after the last of them. A file is taken again at most as often
// as a retrieve takes one again (AQMW_RetrieveService::kMaxRetries); one
// that fails once more is reported as a file that could not be copied.
//
// Each live workspace is recorded in the registry ("Archiver\CopyWorkspaces"
// of the configuration's software key); CleanupFailedCopies, called once at
// program start, removes what copies that never finished left behind.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AELM/AELM_MediumInfo.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumPtr.h"
#include "AQMW/AQMW_CopyThreadInfo.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "COMN/COMN_Guid.h"
#include "DBAR/DBAR_ArchiveFile.h"

class AQMW_ArchiveCollection;
struct AQMW_PoolAccess;
class AELM_FindFileInstance;
class DBAR_QueryRegisteredFilesInPhysicalArchive;
class DBIF_ReadScope;
class MSGQ_TimerEvent;
class iAQMW_CopyWorkspace;

class AQMW_CopyService : public AQMW_ServiceThread {
public:
    // While the copy waits for disk space it looks again every
    // spaceTimerMs (the program always uses the default; tests wait less).
    static constexpr uint32_t kSpaceTimerMs = 10000;
    AQMW_CopyService(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue& mediaPoolMailbox, int32_t taskId,
                     XTRM_JobTicket* jobTicket, uint32_t spaceTimerMs = kSpaceTimerMs);
    ~AQMW_CopyService() override;

    RWWString GetServiceName() const override;

    // Every message leaves under the object it names, or the system's own
    // id when it names none.
    void SendToParent(const MTHR_MessageBase& message) override;

    // Removes the workspaces that copies left behind (process end, crash).
    // Answers the code of the last failed removal, else 0.
    static uint32_t CleanupFailedCopies();
    // TempLocation, a backslash and the task id.
    std::wstring GetWorkspacePath() const;
    // "CopySpaceReservedForOthers" in bytes.
    static uint64_t GetReservedBytes();

protected:
    bool RunService() override;
    bool IsWorkPending() override;
    bool CleanupService(int32_t processedFiles, int32_t failedFiles, int32_t unprocessedFiles,
                        int32_t recoveredFailures) override;
    void HandleFileError(MSGQ_FileError* message) override;
    void OnMediumProgressInfo(MSGQ_MediumProgressInfo* message) override;
    void OnArchiveProcessed(MSGQ_ProcessArchive* message) override;
    void OnMediumFinished(MSGQ_MediumFinished* message) override;
    bool ContinueAfterMediumFinished(MSGQ_MediumFinished* message) override;

private:
    // The start, step by step; false ends the task.
    bool ReadCopyParameters();
    bool FetchSourceMedium();
    bool CheckWorkspaceSpace();
    void ReserveSourceMediumRest();
    bool AllocateTargetMedia();

    // Ends the copy early, as failed: no further file is taken up, and the
    // task finishes once its threads are gone.
    void StopCopy();

    bool OnTimerEvent(MSGQ_TimerEvent* message);
    bool CheckWaitingForSpace();
    bool IsWaitingForSpace();
    // The free bytes of TempLocation; false (logged, 1054522 sent) when the
    // system cannot tell.
    bool GetFreeSpace(uint64_t& freeBytes, uint32_t& error, bool report);
    // Bytes of each phase per source byte: retrieved once, written (and
    // read back when verifying) once per pool.
    uint64_t PhasesPerByte() const;

    // The staging pipeline (AQMW_CopyServiceStaging.cpp).
    uint32_t StartFilesQuery();
    uint32_t NextSourceArchive();
    // Whether the next source archive may be taken up now (available: the
    // workspace bytes free; active: other work can free some). A new
    // archive starts only when it fits whole, and only while the workspace
    // holds fewer files than two archives of "MaxFilesPerArchive": what a
    // copy holds at once grows with its archives, not with its medium.
    bool MayStartSourceArchive(uint64_t available, bool active) const;
    uint32_t StartRetrieves();
    uint32_t OnSaveSetRetrieved(const AELM_ArchiveBase::Ptr& saveSet);
    uint32_t ArchiveRetrievedFiles(const AELM_ArchiveBase::Ptr& saveSet);
    uint32_t CountFilesForPool(AELM_SaveSet& saveSet, int32_t scanState, uint32_t poolBit, uint64_t& bytesToPlace,
                               int32_t setState, uint32_t& countPresent, uint64_t& bytesPresent);
    uint32_t OnSaveSetArchived(const AELM_ArchiveBase::Ptr& archive);
    uint32_t GroomArchivedFiles(const AELM_ArchiveBase::Ptr& archive);
    void ReportFileUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex);
    void ReportRetryFileUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex);
    void ReportUnavailable(AELM_ArchiveFileInstance& file, uint32_t archiveIndex, bool retry);
    // A failed file goes to the retry set, unless it waits there already
    // (one retrieve serves every pool that lacks it) or was taken again as
    // often as allowed: then it is reported, never copied.
    void TakeAgain(AELM_ArchiveFileInstance& file);
    // A source file: its source archive (the index), registered file and
    // path id.
    using SourceFileKey = std::tuple<uint32_t, COMN_Guid, uint64_t>;
    static SourceFileKey SourceFileOf(const AELM_ArchiveFileInstance& file);
    // The next file of a StartRetrieves round: queue it, go on with the
    // next round, or leave the loop.
    enum class Round { next, stop, queue };
    Round TakeNextFile(AQMW_ArchiveCollection& collection, AELM_ArchiveFileInstance& file, bool& fromCatalogue,
                       uint32_t& archiveIndex, uint64_t available);
    // The file is dealt with: its catalogue row is consumed (and counted),
    // or it leaves the retry set.
    void ConsumeFile(bool fromCatalogue);
    void QueueFile(AQMW_ArchiveCollection& collection, AELM_FindFileInstance& finder, AELM_ArchiveFileInstance& file,
                   uint64_t& available, uint64_t& present);
    void AddRetrieveThread(const MediumThreadPtr& thread);
    void AddArchiveThread(const MediumThreadPtr& thread, uint32_t poolIndex);
    // Builds and starts the new archives of one pool for a retrieved save
    // set; answers 1054048 when the pool could not take a file.
    uint32_t ArchiveForPool(AQMW_ArchiveCollection& collection, AELM_ArchiveBase& saveSet, uint32_t poolIndex,
                            int32_t scanState, int32_t setState, bool& aborted);
    // Adds the save set's files in the scan state to the new archive while
    // the medium has room; false when an abort came meanwhile.
    bool FillArchive(AELM_NewArchive& archive, AMDM_MediumPtr& medium, AELM_SaveSet& saveSet, int32_t scanState,
                     int32_t setState);
    static void SetFileState(AELM_ArchiveFileInstance& file, int32_t state);
    void SendPoolFailure(int32_t code, const AQMW_PoolAccess& pool);
    const AELM_PhysicalArchiveEntry* SourceArchive(uint32_t index) const;
    void SendMessage(int32_t code, const std::vector<RWWString>& parameters = {}, int32_t flag = 0);

    AELM_CopyInfo m_copyInfo;
    AMDM_MediumPtr m_pSourceMedium;
    std::vector<AMDM_MediumAllocation> m_poolAllocations;
    AELM_MediumInfoBase::Archives::const_iterator m_currentArchive;
    uint32_t m_currentArchiveIndex = 0;
    std::unique_ptr<DBAR_QueryRegisteredFilesInPhysicalArchive> m_pFilesInSaveSetQuery;
    // While StartRetrieves looks for the copies of the files it queues:
    // the one read transaction of those reads.
    std::unique_ptr<DBIF_ReadScope> m_reads;
    DBAR_ArchiveFile m_fileRow;
    bool m_isFileRowPending = false;
    uint32_t m_fileRowArchiveIndex = 0;
    // The workspace's files, their pool counts and the bytes they hold.
    std::unique_ptr<iAQMW_CopyWorkspace> m_workspace;
    uint64_t m_tempBytesNeeded = 0;
    AQMW_CopyThreadInfo m_retrieveThreadInfo;
    AQMW_CopyThreadInfo m_archiveThreadInfo;
    AELM_SaveSet m_retrySet;
    // The files the retry set holds, and how often each was put there.
    std::set<SourceFileKey> m_inRetrySet;
    std::map<SourceFileKey, int> m_retries;
    bool m_isRetrySetUsed = false;
    std::vector<bool> m_isPoolActive;
    std::map<uint32_t, uint32_t> m_failuresPerArchive;
    uint32_t m_filesExamined = 0;
    uint32_t m_filesUnavailable = 0;
    uint32_t m_filesInAllPools = 0;
    uint32_t m_filesAlreadyQueued = 0;
    uint32_t m_archivesNotStarted = 0;
    std::vector<uint32_t> m_filesPresentPerPool;
    std::vector<uint32_t> m_filesArchivedPerPool;
    std::vector<uint32_t> m_saveSetsCreatedPerPool;
    // Every file of every archive handed back was processed without error.
    bool m_allFilesProcessed = true;
    uint32_t m_spaceTimerMs;
};
