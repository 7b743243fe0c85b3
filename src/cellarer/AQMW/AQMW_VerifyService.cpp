/*
 * Verifies the archives of one medium by feeding them to a medium thread a few at a time. RunSteps
 * reads the job ticket: a ticket without archives leads to a scan of the whole medium, otherwise
 * FeedThread keeps up to kArchivesAhead archives posted, and each one that comes back through
 * OnArchiveProcessed makes room for the next. The end of the list, or a failure to read it, queues
 * one finish request behind the archives already posted. Damage reports, failed files and unread
 * files clear the task's success on their way through.
 */
#include "AQMW/AQMW_VerifyService.h"
#include "AELM/AELM_Messages.h"

#include "AELM/AELM_MediumInfo.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_ScopeGuard.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_TaskMessage.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_MediumVerification.h"
#include "private/iAQMW_ServiceStep.h"
#include "private/iAQMW_TaskText.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_VerifyService";
// Has to match the name in the table that AQMW_FindServiceKind searches, or IsServiceName and that
// lookup would disagree.
constexpr wchar_t kServiceName[] = L"MediumVerify";
// What a whole-medium scan counts for the percent complete.
constexpr uint64_t kScanBytes = 20000000000ull;

}  // namespace

AQMW_VerifyService::AQMW_VerifyService(const MTHR_MessageQueue& parentMailbox,
                                       const MTHR_MessageQueue& mediaPoolMailbox, int32_t taskId,
                                       XTRM_JobTicket* jobTicket)
    : AQMW_ServiceThread(parentMailbox, mediaPoolMailbox, L"MediumVerifyService", taskId, jobTicket)
{
}

AQMW_VerifyService::~AQMW_VerifyService() = default;

bool AQMW_VerifyService::IsServiceName(const RWWString& name) { return name.std() == kServiceName; }

RWWString AQMW_VerifyService::GetServiceName() const { return RWWString(kServiceName); }

bool AQMW_VerifyService::RunService()
{
    return iAQMW_RunServiceStep(
        kServiceName, GetTaskId(), [this] { return RunSteps(); },
        [this](const XGEN_TaskMessageData& message) { RelayTaskMessage(message); }, [this] { ClearSuccess(); });
}

// Returns null both when the factory returns no medium and when it throws ARCH_MSG_UNKNOWN_MEDIUM.
// The failure is then already logged and relayed, but clearing the success is left to the callers.
// Other exceptions pass through.
AMDM_MediumPtr AQMW_VerifyService::FetchMedium(int32_t mediumClass, ARCH_MediumKind kind)
{
    AMDM_MediumPtr medium;
    try {
        medium = AMDM_MediumFactoryBase::GetMedium(m_info->GetMediumId(), mediumClass, kind);
    } catch (const COMN_Exception& exception) {
        if (static_cast<uint32_t>(exception.GetCode()) != ARCH_MSG_UNKNOWN_MEDIUM) {
            throw;
        }
    }
    if (medium.isNull()) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"JobTicket has an invalid medium ID = " + m_info->GetMediumId().ToUuidWString());
        RelayTaskMessage(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
        return medium;
    }
    uint64_t endBlock = 0;
    const uint32_t blockSize = medium->GetBlockSize();
    // Each turn overwrites endBlock, so the last entry of the list decides it: start block 100,
    // size 640,000 and block size 64,000 give 110. The division drops a partly filled block, and a
    // block size of 0 adds nothing.
    for (auto entry = m_info->ArchivesBegin(); entry != m_info->ArchivesEnd(); ++entry) {
        endBlock = entry->GetStartBlock() + (blockSize == 0 ? 0 : entry->GetSize() / blockSize);
    }
    RelayTaskMessage(AQMW_MSG_VERIFY_MEDIUM, {RWWString(medium->GetName()),
                                              RWWString(iAQMW_SignedNumber(int64_t(m_info->GetArchiveCount()))),
                                              RWWString(iAQMW_Number(endBlock))});
    return medium;
}

AQMW_ServiceThread::MediumThreadPtr AQMW_VerifyService::CreateMediumThread(const AMDM_MediumPtr& medium)
{
    MediumThreadPtr thread(new AQMW_MediumVerify(GetMailbox(), medium, m_info));
    // Added before it starts, so the base class holds the thread before its first message can come
    // back.
    AddMediumThread(thread);
    thread->Start();
    return thread;
}

// True means that a medium thread is at work. False comes with the success cleared when the ticket
// cannot be parsed, but leaves it alone when there was simply nothing to verify.
bool AQMW_VerifyService::RunSteps()
{
    m_info = AQMW_MediumVerify::VerifyInfoPtr(new AELM_VerifyInfo(GetJobTicket()));
    if (m_info->ReadFromJobTicket() != 0) {
        iAQMW_Log('E', kFile, __LINE__, L"Parsing job-ticket failed.");
        ClearSuccess();
        return false;
    }
    if (m_info->GetArchiveCount() == 0) {
        return ScanMedium();
    }
    // Set before FeedThread, which reads and advances this position through PostNextArchive.
    m_nextArchive = m_info->ArchivesBegin();
    FeedThread();
    // No archive with files: nothing runs, the service finishes now.
    return m_thread.Get() != nullptr;
}

bool AQMW_VerifyService::ScanMedium()
{
    // With no archive to ask for the medium's class and kind, both are passed as 0.
    const AMDM_MediumPtr medium = FetchMedium(0, 0);
    if (medium.isNull()) {
        ClearSuccess();
        return false;
    }
    if (medium->GetMediumClass() == AMDM_DiskMediumClass) {
        const std::wstring name = medium->GetName();
        iAQMW_Log('W', kFile, __LINE__,
                  L"Medium " + name + L" holds no archive that the catalogue knows of: nothing to verify");
        RelayTaskMessage(AQMW_MSG_VERIFY_NOTHING_ON_MEDIUM, {RWWString(name)});
        return false;
    }
    const MediumThreadPtr thread = CreateMediumThread(medium);
    // The requests are queued in working order: mount, process, finish. The null archive stands
    // for the whole medium. The thread is not kept in m_thread, as nothing more is fed to it.
    thread->RequestMountMedium();
    thread->RequestProcessArchive(medium, AELM_ArchiveBase::Ptr(), false, false);
    thread->RequestFinishMedium();
    SetTotalBytes(kScanBytes);
    return true;
}

void AQMW_VerifyService::FeedThread()
{
    // A failure to read the next archive fails the task; what the thread
    // holds is still verified, and then it finishes.
    COMN_ScopeGuard finish([this] { RequestFinish(); });
    const bool fed = iAQMW_RunServiceStep(
        kServiceName, GetTaskId(),
        [this] {
            // PostNextArchive also returns true at the end of the list, without raising
            // m_archivesOut; the test of m_finishRequested is what ends the loop then.
            while (m_archivesOut < kArchivesAhead && !m_finishRequested) {
                if (!PostNextArchive()) {
                    return false;
                }
            }
            return true;
        },
        [this](const XGEN_TaskMessageData& message) { RelayTaskMessage(message); }, [this] { ClearSuccess(); });
    if (fed) {
        finish.Dismiss();
    }
}

// Can be reached more than once, from the end of the list and from FeedThread's guard, but queues
// a single finish. The flag is set even without a thread and is not taken back, so no archive is
// posted after it.
void AQMW_VerifyService::RequestFinish()
{
    if (m_finishRequested) {
        return;
    }
    m_finishRequested = true;
    if (m_thread.Get() != nullptr) {
        m_thread->RequestFinishMedium();
    }
}

bool AQMW_VerifyService::PostNextArchive()
{
    AELM_ArchiveBase::Ptr archive;
    // Skips archives that load as null and counts them for CleanupService. If the first two of
    // three are empty, m_emptyArchives becomes 2 and the third is posted.
    while (archive.Get() == nullptr && m_nextArchive != m_info->ArchivesEnd()) {
        archive = iAQMW_LoadArchiveToVerify(*m_nextArchive++);
        if (archive.Get() == nullptr) {
            ++m_emptyArchives;
        }
    }
    if (archive.Get() == nullptr) {
        RequestFinish();
        return true;
    }
    // The thread is made with the first archive that has files, because that archive tells the
    // medium's class and kind. Its mount request must come before the first archive.
    if (m_thread.Get() == nullptr) {
        int32_t mediumClass = 0;
        int32_t kind = 0;
        archive->GetMediumKind(mediumClass, kind);
        m_medium = FetchMedium(mediumClass, kind);
        if (m_medium.isNull()) {
            ClearSuccess();
            return false;
        }
        m_thread = CreateMediumThread(m_medium);
        SetTotalBytes(m_info->GetTotalArchiveBytes());
        m_thread->RequestMountMedium();
    }
    archive->SetBlockSize(m_medium->GetBlockSize());
    m_thread->RequestProcessArchive(m_medium, archive, false, false);
    ++m_archivesOut;
    return true;
}

void AQMW_VerifyService::OnArchiveProcessed(MSGQ_ProcessArchive* message)
{
    // The scan of a medium without catalogued archives comes back without
    // an archive: nothing follows it.
    if (message->GetArchive().Get() == nullptr) {
        return;
    }
    // Undoes the increment in PostNextArchive. The scan returned above because it was not counted
    // there.
    --m_archivesOut;
    FeedThread();
}

void AQMW_VerifyService::SendToParent(const MTHR_MessageBase& message)
{
    // The medium thread's reports of damage go out as they are, and the
    // task fails with them.
    const auto* task = dynamic_cast<const MSGQ_TaskMessage*>(&message);
    if (task != nullptr) {
        const int32_t code = task->GetData().GetCode();
        if (code == AQMW_MSG_SAVE_SET_VERIFY_ERRORS || code == AQMW_MSG_SCAN_UNREADABLE_REGION ||
            code == AQMW_MSG_SCAN_ARCHIVE_UNREADABLE || code == AQMW_MSG_SCAN_POSITION_FAILED) {
            ClearSuccess();
        }
    }
    AQMW_ServiceThread::SendToParent(message);
}

bool AQMW_VerifyService::CleanupService(int32_t, int32_t failedFiles, int32_t unprocessedFiles, int32_t)
{
    // A file that did not read back as written, or was not read (an abort),
    // leaves the medium unverified.
    if (failedFiles > 0 || unprocessedFiles > 0) {
        ClearSuccess();
    }
    // Empty archives are reported but do not clear the success.
    if (m_emptyArchives > 0) {
        RelayTaskMessage(AQMW_MSG_EMPTY_ARCHIVES, {RWWString(iAQMW_SignedNumber(m_emptyArchives))});
    }
    return false;
}
