/*
 * Runs one logical copy: the archives on a source medium are staged through a disk workspace and
 * written again to up to eight target pools. RunService checks the job, the workspace and the
 * media, then starts the first retrieves. From there the medium threads' messages drive the work:
 * a retrieved save set is passed on for archiving, an archived one frees workspace and lets more
 * be retrieved. Two thread tables count the save sets still out, and from them the service tells
 * whether it is busy, finished or waiting on a timer for disk space. CleanupService turns the
 * counters into the final report.
 */
#include "AQMW/AQMW_CopyService.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_ServerFailure.h"

#include <cstdio>

#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_Diagnostics.h"
#include "AQMW/AQMW_MediumThread.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_PoolNames.h"
#include "ARCH/ARCH_ErrorCode.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "DBAR/DBAR_QueryRegisteredFilesInPhysicalArchive.h"
#include "DBIF/DBIF_ReadScope.h"
#include "LCMN/LCMN_DebugLog.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "XQMW/XQMW_Application.h"
#include "diag/DIAG_Assert.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "private/iAQMW_CopyWorkspace.h"
#include "private/iAQMW_CopyText.h"
#include "private/iAQMW_TaskText.h"
#include "private/iAQMW_Log.h"

namespace {

const wchar_t kFile[] = L"AQMW_CopyService";

// At most this many target pools: a file's pool bits fill one byte.
constexpr size_t kMaxPools = 8;

// The setting is a function static, so it is constructed on the first call and shared by later
// ones.
CNFG_RegNamedValue<DWORD>& ReservedForOthers()
{
    static CNFG_RegNamedValue<DWORD> value(L"Archiver", L"CopySpaceReservedForOthers", 1024,
                                           L"How much space in MBytes copy should leave for other processes. "
                                           L"Default = 1024, i.e. 1GB.",
                                           true);
    return value;
}

}  // namespace

AQMW_CopyService::AQMW_CopyService(const MTHR_MessageQueue& parentMailbox, const MTHR_MessageQueue& mediaPoolMailbox,
                                   int32_t taskId, XTRM_JobTicket* jobTicket, uint32_t spaceTimerMs)
    : AQMW_ServiceThread(parentMailbox, mediaPoolMailbox, L"LogicalCopyService", taskId, jobTicket),
      m_copyInfo(jobTicket),
      m_retrySet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"Retry Set"),
      m_spaceTimerMs(spaceTimerMs)
{
    // The end position means that no source archive is selected. StartFilesQuery opens nothing in
    // this state, and RunService moves to the first archive once the media are allocated.
    m_currentArchive = m_copyInfo.ArchivesEnd();
    RegisterCallback(MTHR_ThreadCallback<AQMW_CopyService, MSGQ_TimerEvent>(&AQMW_CopyService::OnTimerEvent,
                                                                            L"callback"));
}

AQMW_CopyService::~AQMW_CopyService() = default;

RWWString AQMW_CopyService::GetServiceName() const { return L"MediumLogicalCopy"; }

// The setting is widened to 64 bits before the multiplication. The default 1024 gives 1073741824
// bytes, while a setting of 4096 would wrap to 0 in 32 bits.
uint64_t AQMW_CopyService::GetReservedBytes() { return uint64_t(ReservedForOthers().Value()) * 1048576; }

// The path is built from the job's temp location and the task id, so RunService gets the same one
// when it makes the workspace and when it records it.
std::wstring AQMW_CopyService::GetWorkspacePath() const
{
    return iAQMW_CopyWorkspace::MakePath(m_copyInfo.GetTempLocation(), GetTaskId());
}

uint32_t AQMW_CopyService::CleanupFailedCopies() { return iAQMW_CopyWorkspace::CleanupFailedCopies(); }

// A task message that carries an object id goes out under that id. Other messages, and task
// messages with a null id, go out under the system's id.
void AQMW_CopyService::SendToParent(const MTHR_MessageBase& message)
{
    COMN_Guid id = XQMW_Application::SystemObjectId();
    const auto* taskMessage = dynamic_cast<const MSGQ_TaskMessage*>(&message);
    if (taskMessage != nullptr && !taskMessage->GetObjectId().IsNull()) {
        id = taskMessage->GetObjectId();
    }
    SendTaskMessageToParent(id, message);
}

void AQMW_CopyService::SendMessage(int32_t code, const std::vector<RWWString>& parameters, int32_t flag)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    data.SetParameters(parameters);
    data.SetFlag(flag);
    RelayTaskMessage(data);
}

// Progress counts a byte once for its retrieve and, for each pool, once for the write and once
// more for the verify. Three pools with verify give 3 * 2 + 1 = 7. The pools are counted from
// m_poolAllocations, so the result is right only after AllocateTargetMedia has filled it.
uint64_t AQMW_CopyService::PhasesPerByte() const
{
    return m_poolAllocations.size() * (m_copyInfo.GetVerify() ? 2 : 1) + 1;
}

// Walks the list from its start and gives null for an index past the end, so a caller must test
// the result. The entry belongs to m_copyInfo.
const AELM_PhysicalArchiveEntry* AQMW_CopyService::SourceArchive(uint32_t index) const
{
    auto archive = m_copyInfo.ArchivesBegin();
    for (uint32_t i = 0; i < index && archive != m_copyInfo.ArchivesEnd(); ++i) {
        ++archive;
    }
    return archive == m_copyInfo.ArchivesEnd() ? nullptr : &*archive;
}

// ---- the start of a copy -------------------------------------------------------

bool AQMW_CopyService::ReadCopyParameters()
{
    const uint32_t result = m_copyInfo.ReadFromJobTicket();
    if (result == 0) {
        return true;
    }
    iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to extract task parameters from job-ticket. Code = " + std::to_wstring(result));
    SendMessage(AELM_MSG_INVALID_JOB_TICKET);
    // The general message is out by now. The checks from here on look at the parameters again to
    // add what can be named: the number of pools and the workspace folder.
    const size_t pools = m_copyInfo.GetNumArchivePools();
    if (pools == 0) {
        SendMessage(AQMW_MSG_COPY_NO_TARGET_POOL);
    } else if (pools > kMaxPools) {
        SendMessage(AQMW_MSG_COPY_TOO_MANY_POOLS);
    }
    const std::wstring temp = m_copyInfo.GetTempLocation();
    // An empty path counts as a missing folder without asking the system. A path that exists but
    // is a plain file is refused by the directory bit.
    const DWORD attributes = temp.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(temp.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SendMessage(AQMW_MSG_COPY_BAD_WORKSPACE_FOLDER, {temp});
    }
    ClearSuccess();
    return false;
}

// Both ways of failing, an exception and a null medium, end in the same null test. Only the
// exception supplies a code; a medium that is simply not found is reported with code 0.
bool AQMW_CopyService::FetchSourceMedium()
{
    const COMN_Guid mediumId = m_copyInfo.GetMediumId();
    int32_t code = 0;
    try {
        const int32_t mediumClass = AMDM_MediumFactoryBase::GetMediumClass(mediumId);
        m_pSourceMedium = AMDM_MediumFactoryBase::GetMedium(
            mediumId, mediumClass, mediumClass == AMDM_DiskMediumClass ? ARCH_DiskMedium : ARCH_TapeItem);
    } catch (const COMN_Exception& error) {
        m_pSourceMedium = AMDM_MediumPtr();
        code = error.GetCode();
    }
    if (!m_pSourceMedium.isNull()) {
        return true;
    }
    iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to find medium in datbase &/or RSM. ID = " + mediumId.ToAscii85WString());
    // The catalogue (or a server) that could not be asked is named.
    RelayTaskMessage(AELM_FailureMessage(code));
    ClearSuccess();
    return false;
}

// With report false a failure is written to the log but sends no task message. OnTimerEvent uses
// this, so that a disk that cannot be asked does not add a message at each tick.
bool AQMW_CopyService::GetFreeSpace(uint64_t& freeBytes, uint32_t& error, bool report)
{
    if (iAQMW_GetFreeDiskSpace(m_copyInfo.GetTempLocation(), freeBytes, error)) {
        return true;
    }
    iAQMW_Log('E', kFile, __LINE__, L"Failed to determine freespace on disk." + iAQMW_StatusText(ARCH_ErrorCode(error, ARCH_KindDisk)));
    if (report) {
        SendMessage(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
    }
    return false;
}

// Runs before any media are reserved, so a workspace that is too small ends the task with no pool
// space held. The reserve for other processes is taken off before the size is judged.
bool AQMW_CopyService::CheckWorkspaceSpace()
{
    uint64_t freeBytes = 0;
    uint32_t error = 0;
    if (!GetFreeSpace(freeBytes, error, true)) {
        ClearSuccess();
        return false;
    }
    const uint64_t usable = iAQMW_UsableSpace(freeBytes, GetReservedBytes());
    const uint64_t maxSpace = static_cast<uint64_t>(m_copyInfo.GetMaxSpace());
    if (iAQMW_IsWorkspaceLargeEnough(usable, m_copyInfo.GetLargestArchiveSize(), m_copyInfo.GetTotalArchiveBytes(),
                                     maxSpace)) {
        return true;
    }
    iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to find enough freespace on disk. Usable freespace = " + std::to_wstring(usable));
    SendMessage(AQMW_MSG_COPY_NOT_ENOUGH_WORKSPACE,
                {iAQMW_Number(iAQMW_MiB(maxSpace)), m_copyInfo.GetTempLocation(),
                 iAQMW_Number(iAQMW_MiB(usable))});
    ClearSuccess();
    return false;
}

// Must run before AllocateTargetMedia, which could otherwise count the source's free space as room
// for the copies.
void AQMW_CopyService::ReserveSourceMediumRest()
{
    // A source medium that is not full may receive new archives itself:
    // what it has free is held so that no copy is placed on it.
    if (m_pSourceMedium->IsComplete()) {
        return;
    }
    for (const std::wstring& text : m_copyInfo.GetArchivePools()) {
        const AQMW_PoolAccess pool = AQMW_ParsePoolName(text);
        if (pool.mediumClass == m_pSourceMedium->GetMediumClass() && m_pSourceMedium->IsInPool(pool.pool)) {
            m_pSourceMedium.ReserveAvailable();
            // One reservation holds all that is available, so the first matching pool ends the
            // search.
            return;
        }
    }
}

// Reserves room for the whole job in each pool, in the job's order. A pool's place in that order
// is its index in the per-pool vectors and also its bit in a file's pool word, so the order must
// stay the same throughout the copy.
bool AQMW_CopyService::AllocateTargetMedia()
{
    const uint64_t total = m_copyInfo.GetTotalArchiveBytes();
    const uint32_t archives = static_cast<uint32_t>(m_copyInfo.GetArchiveCount());
    for (const std::wstring& text : m_copyInfo.GetArchivePools()) {
        const AQMW_PoolAccess pool = AQMW_ParsePoolName(text);
        AMDM_MediumAllocation allocation;
        uint64_t reserved = 0;
        try {
            reserved = AMDM_MediumFactoryBase::AllocateMedia(pool.mediumClass, pool.locationKind, total, archives,
                                                             pool.pool, allocation);
        } catch (const COMN_Exception& error) {
            const int32_t code = error.GetCode() == ARCH_MSG_UNKNOWN_MEDIA_POOL ? AQMW_MSG_UNKNOWN_POOL
                                 : error.GetCode() == ARCH_MSG_RSM_UNREACHABLE  ? AQMW_MSG_RSM_DOWN
                                                                                : AQMW_MSG_POOL_ALLOCATION_FAILED;
            if (AELM_IsOutage(error.GetCode())) {
                // The pool's media could not be asked for: what could not be
                // reached is named first.
                RelayTaskMessage(AELM_FailureMessage(error.GetCode()));
            }
            SendMessage(code, {pool.pool});
            ClearSuccess();
            return false;
        }
        // A pool with less room than asked is accepted with a message as long as it has at least 1
        // MiB. For a 10 GiB job, 4 GiB reserved goes on and 500000 bytes ends the task. The
        // shortage shows up later, when ArchiveForPool finds no more media and switches the pool
        // off.
        if (reserved < total) {
            iAQMW_Log('W', kFile, __LINE__,
                          L"Failed to find enough free space on media in pool " + pool.pool + L". Only reserved = " +
                              std::to_wstring(reserved) + L" bytes, but requested at least " +
                              std::to_wstring(total));
            if (reserved < 1048576) {
                ReportNoWritableMedium(pool.mediumClass, pool.pool);
                ClearSuccess();
                return false;
            }
            SendMessage(AQMW_MSG_COPY_POOL_SPACE_SHORT, {pool.pool, m_pSourceMedium->GetName()});
        }
        // These five vectors grow together, one entry for each pool. They are read by the same
        // index, so an entry missing from one of them would shift the counts of the pools after
        // it.
        m_poolAllocations.push_back(allocation);
        m_filesPresentPerPool.push_back(0);
        m_filesArchivedPerPool.push_back(0);
        m_saveSetsCreatedPerPool.push_back(0);
        m_isPoolActive.push_back(true);
    }
    return true;
}

// Returns true while threads or the timer still have work to bring back, and false when the task
// can end at once, whether it failed or had nothing to copy. The steps depend on their order:
// space before media, media before the progress total, workspace before the first retrieve.
bool AQMW_CopyService::RunService()
{
    if (!ReadCopyParameters() || !FetchSourceMedium()) {
        return false;
    }
    const std::wstring sourceName = m_pSourceMedium->GetName();
    // Starts at the full count. NextSourceArchive takes one off when an archive's rows are used
    // up, so what is left at the end was not read to its end.
    m_archivesNotStarted = static_cast<uint32_t>(m_copyInfo.GetArchiveCount());
    if (m_archivesNotStarted == 0) {
        SendMessage(AQMW_MSG_COPY_SOURCE_EMPTY, {sourceName});
        return false;
    }
    const uint64_t total = m_copyInfo.GetTotalArchiveBytes();
    const size_t pools = m_copyInfo.GetNumArchivePools();
    const double gigabytes = static_cast<double>(total) / 1073741824.0;
    wchar_t shown[64];
    // 53687091 bytes are about 0.05 GiB, added before the format rounds to a tenth. The shown size
    // therefore leans upward: 1.04 GiB appears as 1.1, and a copy of 1 MiB as 0.1 instead of 0.0.
    std::swprintf(shown, 64, L"%.1f", static_cast<double>(total + 53687091) / 1073741824.0);
    SendMessage(AQMW_MSG_COPY_STARTED, {sourceName, iAQMW_Number(m_archivesNotStarted), RWWString(shown),
                                        iAQMW_Number(pools)});
    // Reckons 8 GiB an hour for the first pool and half that time again for each further one. 80
    // GiB to 3 pools give (2 * 0.5 + 1) * 10 + 0.5 = 20.5, cut to 20 hours. There must be at least
    // one pool, since pools - 1 is unsigned.
    const auto hours = static_cast<int32_t>((static_cast<double>(pools - 1) * 0.5 + 1) * (gigabytes / 8) + 0.5);
    SendMessage(AQMW_MSG_COPY_HOURS_ESTIMATE, {std::to_wstring(hours)});

    if (!CheckWorkspaceSpace()) {
        return false;
    }
    ReserveSourceMediumRest();
    if (!AllocateTargetMedia()) {
        return false;
    }
    SetTotalBytes(total * PhasesPerByte());
    m_currentArchive = m_copyInfo.ArchivesBegin();
    m_currentArchiveIndex = 0;
    m_workspace = std::make_unique<iAQMW_CopyWorkspace>(GetWorkspacePath());
    StartFilesQuery();

    // The location is recorded before the first retrieve makes folders in it, so that a task that
    // breaks off leaves a record from which they can be cleaned up.
    const uint32_t recorded = iAQMW_CopyWorkspace::Record(GetWorkspacePath());
    if (recorded != 0) {
        iAQMW_Log('E', kFile, __LINE__,
                      L"Failed to record working-set location. Code = " + std::to_wstring(recorded));
        StopCopy();
        return false;
    }
    const uint32_t started = StartRetrieves();
    if (started != 0) {
        iAQMW_Log('E', kFile, __LINE__, L"Failed to start any retrieves. Code = " + std::to_wstring(started));
        StopCopy();
        return false;
    }
    // StartRetrieves also returns 0 when the disk has no room for a file yet. In that case no
    // thread is busy, and the timer started here is what keeps the copy going.
    if (!CheckWaitingForSpace()) {
        return false;
    }
    if (IsWorkPending()) {
        return true;
    }
    // Nothing left to do: every file was in every pool, or could not be
    // copied (no readable copy, larger than the limit). The summary says
    // which when the base finishes the task.
    if (m_filesUnavailable == 0) {
        SendMessage(AQMW_MSG_COPY_NOTHING_TO_DO);
    }
    return false;
}

void AQMW_CopyService::StopCopy()
{
    // The files not yet taken up are never copied: the task has failed.
    // With the catalogue's query closed no work is left but the threads'.
    ClearSuccess();
    m_pFilesInSaveSetQuery.reset();
}

// ---- running -------------------------------------------------------------------

bool AQMW_CopyService::IsWorkPending()
{
    // Save sets still out with a thread count as work even after an abort, because their messages
    // are yet to come.
    if (AQMW_ServiceThread::IsWorkPending() || !m_retrieveThreadInfo.IsIdle() || !m_archiveThreadInfo.IsIdle()) {
        return true;
    }
    if (IsAbortPending() || m_workspace == nullptr) {
        return false;
    }
    bool anyPoolActive = false;
    for (bool active : m_isPoolActive) {
        anyPoolActive = anyPoolActive || active;
    }
    // Files yet to be read, or still in the workspace, are work only while some pool can take
    // them. Once the last pool is switched off the copy ends instead of waiting for space that
    // would not help.
    return anyPoolActive && (m_pFilesInSaveSetQuery != nullptr || !m_workspace->IsEmpty());
}

bool AQMW_CopyService::IsWaitingForSpace()
{
    // Work is left, but no thread is busy and no timer runs, so no message would come to move the
    // copy on. A timer already running makes this false, which keeps the wait from being announced
    // twice.
    return IsWorkPending() && m_retrieveThreadInfo.IsIdle() && m_archiveThreadInfo.IsIdle() && !IsTimerRunning() &&
           !IsAbortPending();
}

// Returns false only when the free space cannot be read, and the copy is then stopped. A wait that
// begins here is a normal state and returns true. The amount shown as needed was left in
// m_tempBytesNeeded by StartRetrieves.
bool AQMW_CopyService::CheckWaitingForSpace()
{
    if (!IsWaitingForSpace()) {
        return true;
    }
    uint64_t freeBytes = 0;
    uint32_t error = 0;
    if (!GetFreeSpace(freeBytes, error, true)) {
        StopCopy();
        return false;
    }
    SendMessage(AQMW_MSG_COPY_WAITING_FOR_SPACE,
                {m_copyInfo.GetTempLocation(), iAQMW_Number(iAQMW_MiB(freeBytes)),
                 iAQMW_Number(iAQMW_MiB(m_tempBytesNeeded))},
                2);
    StartTimer(m_spaceTimerMs);
    return true;
}

bool AQMW_CopyService::OnTimerEvent(MSGQ_TimerEvent*)
{
    const uint64_t reserve = GetReservedBytes();
    uint64_t freeBytes = 0;
    uint32_t error = 0;
    if (!GetFreeSpace(freeBytes, error, false)) {
        // An unknown amount is taken as just enough, so that the test passes and StartRetrieves
        // asks the disk again, this time with a message if it fails.
        freeBytes = reserve;
    }
    if (static_cast<uint64_t>(m_copyInfo.GetMaxSpace()) > m_workspace->GetBytesInUse() && freeBytes >= reserve) {
        StartRetrieves();
    }
    // The timer runs on until a thread has work again, so a tick that finds too little space
    // simply waits for the next. The resumed message goes out once, as the timer is stopped with
    // it.
    if ((!m_retrieveThreadInfo.IsIdle() || !m_archiveThreadInfo.IsIdle()) && IsTimerRunning()) {
        SendMessage(AQMW_MSG_COPY_RESUMED);
        StopTimer();
    }
    return true;
}

// The sender's thread id tells a retrieved save set from an archived one. The save set is handled
// before the sender's count is lowered, so the service does not look idle while the next work is
// being handed out.
void AQMW_CopyService::OnArchiveProcessed(MSGQ_ProcessArchive* message)
{
    const DWORD sender = message->GetSenderThreadId();
    if (m_retrieveThreadInfo.Contains(sender)) {
        OnSaveSetRetrieved(message->GetArchive());
        m_retrieveThreadInfo.Add(sender, -1);
        // Reached when nothing from the save set went to an archive thread, for instance when its
        // files all failed and went into the retry set. Without another round here no message
        // would follow.
        if (IsWaitingForSpace()) {
            StartRetrieves();
        }
        // A thread with no save set left is told to finish its medium. StartRetrieves passes new
        // work only to threads whose count is above zero, so a finishing thread is not given any.
        if (m_retrieveThreadInfo.IsThreadIdle(sender)) {
            m_retrieveThreadInfo.Get(sender).thread->RequestFinishMedium();
        }
        return;
    }
    if (m_archiveThreadInfo.Contains(sender)) {
        OnSaveSetArchived(message->GetArchive());
        m_archiveThreadInfo.Add(sender, -1);
        if (m_archiveThreadInfo.IsThreadIdle(sender)) {
            m_archiveThreadInfo.Get(sender).thread->RequestFinishMedium();
        }
        return;
    }
    const COMN_Guid mediumId = message->GetMedium().isNull() ? COMN_Guid() : message->GetMedium()->GetMediumId();
    iAQMW_Log('E', kFile, __LINE__,
                  L"Unknown thread has reported archive finished. Thread ID = " + std::to_wstring(sender) +
                      L" medium ID = " + mediumId.ToAscii85WString());
    LCMN_RaiseFatalError(L"AQMW_CopyService(1848): FATAL ERROR");
}

void AQMW_CopyService::OnMediumFinished(MSGQ_MediumFinished* message)
{
    const DWORD sender = message->GetSenderThreadId();
    const std::wstring mediumId = message->GetMediumId().ToAscii85WString();
    AQMW_CopyThreadInfo* threads = m_retrieveThreadInfo.Contains(sender)  ? &m_retrieveThreadInfo
                                   : m_archiveThreadInfo.Contains(sender) ? &m_archiveThreadInfo
                                                                          : nullptr;
    if (threads == nullptr) {
        iAQMW_Log('E', kFile, __LINE__,
                      L"Unknown thread has reported it finished. Thread ID = " + std::to_wstring(sender) +
                          L" medium ID = " + mediumId);
        LCMN_RaiseFatalError(L"AQMW_CopyService(1793): FATAL ERROR");
    }
    // A thread that ends with save sets still out will not report them, and its count could not
    // return to zero. The copy is marked failed and the other medium threads are aborted.
    if (!threads->IsThreadIdle(sender)) {
        const wchar_t* kind = threads == &m_retrieveThreadInfo ? L"Medium retrieve thread" : L"Medium archive thread";
        iAQMW_Log('E', kFile, __LINE__,
                      std::wstring(kind) + L" finished when not idle. Medium ID = " + mediumId);
        XGEN_TaskMessageData reason;
        reason.SetCode(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
        MSGQ_AbortRequest abort(id(), reason, 0);
        ClearSuccess();
        AbortMediumThreads(&abort);
    }
    threads->Remove(sender);
}

// The thread that just left may have been the last busy one, so this is where a wait for space can
// begin.
bool AQMW_CopyService::ContinueAfterMediumFinished(MSGQ_MediumFinished*) { return CheckWaitingForSpace(); }

void AQMW_CopyService::HandleFileError(MSGQ_FileError* message)
{
    AQMW_ServiceThread::HandleFileError(message);
    if (!m_archiveThreadInfo.Contains(message->GetSenderThreadId())) {
        return;
    }
    // An archive thread's file error goes out a second time under the
    // system's id, and counts a second time against the task's limits.
    XGEN_TaskMessageData data = message->GetData();
    data.SetId(COMN_Guid());
    MSGQ_FileError again(message->GetSenderThreadId(), data, message->GetErrorClass());
    AQMW_ServiceThread::HandleFileError(&again);
}

void AQMW_CopyService::OnMediumProgressInfo(MSGQ_MediumProgressInfo* message)
{
    const XGEN_TaskMessageData data = message->GetData();
    const DWORD sender = message->GetSenderThreadId();
    // A message with an object id is meant for the task's log and goes to the parent. One without
    // an id is a note from the thread and goes to the debug log.
    if (!data.GetId().IsNull()) {
        SendToParent(MSGQ_SendTaskMessage(id(), data, GetServiceName(), GetTaskId()));
        return;
    }
    const wchar_t* from = m_retrieveThreadInfo.Contains(sender) ? L"Message from retrieve-thread ==> "
                                                                : L"Message from archive-thread ==> ";
    LCMN_DEBUG_LOG(AQMW_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   from << sender << L" Detail ==> " << iAQMW_CopyMessageText(data));
}

// ---- the end -------------------------------------------------------------------

bool AQMW_CopyService::CleanupService(int32_t, int32_t, int32_t, int32_t)
{
    // The end state is asserted only for a copy in which no file failed. After a failure or an
    // abort, files and threads may rightly be left over.
    if (IsSuccess() && m_allFilesProcessed && !IsAbortPending()) {
        if (m_pFilesInSaveSetQuery != nullptr) {
            DIAG_OnAssertFailure(L"0 == m_pFilesInSaveSetQuery", nullptr, kFile, __LINE__);
        }
        if (!m_retrieveThreadInfo.empty()) {
            DIAG_OnAssertFailure(L"m_retrieveThreadInfo.empty()", nullptr, kFile, __LINE__);
        }
        if (!m_archiveThreadInfo.empty()) {
            DIAG_OnAssertFailure(L"m_archiveThreadInfo.empty()", nullptr, kFile, __LINE__);
        }
        if (m_workspace != nullptr && !m_workspace->IsEmpty()) {
            DIAG_OnAssertFailure(L"m_fileReferenceCounts.empty()", nullptr, kFile, __LINE__);
        }
    }
    // A file left without its new copy in a pool (no readable copy, larger
    // than the workspace, not taken by a pool, or never read) fails the
    // copy, as a file that did not read back fails a verify.
    bool leftWithoutCopy = m_filesUnavailable > 0 || m_archivesNotStarted > 0;
    // Files are examined only after the source medium and the pools are set up, so m_pSourceMedium
    // and the per-pool counters can be relied on inside this block.
    if (m_filesExamined > 0) {
        SendMessage(AQMW_MSG_COPY_FILES_EXAMINED, {iAQMW_Number(m_filesExamined), m_pSourceMedium->GetName()});
        uint32_t copied = 0;
        for (size_t i = 0; i < m_poolAllocations.size(); ++i) {
            const std::wstring pool = AQMW_ParsePoolName(m_copyInfo.GetArchivePoolName(i)).pool;
            // Files found in each pool, and files that were already queued, count as present in
            // this pool too, along with those found in this pool by ArchiveForPool.
            const uint32_t present = m_filesInAllPools + m_filesAlreadyQueued + m_filesPresentPerPool[i];
            if (present > 0) {
                SendMessage(AQMW_MSG_COPY_FILES_PRESENT, {iAQMW_Number(present), pool});
            }
            if (m_filesArchivedPerPool[i] > 0) {
                SendMessage(AQMW_MSG_COPY_FILES_COPIED, {iAQMW_Number(m_filesArchivedPerPool[i]), pool});
                copied += m_filesArchivedPerPool[i];
            }
            // What no counter explains was lost on the way to this pool. With 100 examined, 2
            // unavailable, 30 present and 65 copied, 3 are missing. The sum is signed, so that a
            // count above the number examined gives a negative value, which is ignored, and not a
            // huge one.
            const int64_t missing = int64_t(m_filesExamined) - m_filesUnavailable - present - m_filesArchivedPerPool[i];
            if (missing > 0) {
                SendMessage(AQMW_MSG_COPY_FILES_NOT_ACCOUNTED, {iAQMW_Number(uint64_t(missing)), pool});
                leftWithoutCopy = true;
            }
            iAQMW_Log('i', kFile, __LINE__,
                          L"Created " + std::to_wstring(m_saveSetsCreatedPerPool[i]) + L" save-sets in pool " + pool);
        }
        if (m_filesUnavailable > 0) {
            SendMessage(AQMW_MSG_COPY_FILES_UNAVAILABLE, {iAQMW_Number(m_filesUnavailable)});
        }
        if (m_archivesNotStarted > 0) {
            SendMessage(AQMW_MSG_COPY_ARCHIVES_NOT_READ, {iAQMW_Number(m_archivesNotStarted)});
        }
        if (!IsAbortPending() && (copied > 0 || m_filesExamined == m_filesInAllPools + m_filesAlreadyQueued)) {
            SendMessage(AQMW_MSG_NO_FILES_PROCESSED);
        }
    }
    if (leftWithoutCopy) {
        ClearSuccess();
    }
    m_pFilesInSaveSetQuery.reset();
    if (m_workspace != nullptr) {
        iAQMW_Log('i', kFile, __LINE__,
                  L"The workspace held at most " + std::to_wstring(m_workspace->GetMostFiles()) + L" files at once.");
        // The registry's record of the workspace never stops the task: what
        // stays is removed at the next program start.
        m_workspace->CloseFolders();
        try {
            iAQMW_CopyWorkspace::Remove(m_workspace->GetPath(), false);
        } catch (const COMN_Exception&) {
        }
    }
    return false;
}
