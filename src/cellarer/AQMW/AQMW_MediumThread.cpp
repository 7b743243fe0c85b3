/*
 * Runs one medium's thread: it locks and mounts the medium, passes archives to the derived class's
 * ProcessArchive, then unmounts and reports that it has finished. The Request methods post
 * messages to the thread's own queue, and the callbacks registered in the constructor handle them
 * there. OnMountMedium has to come before OnProcessArchive, since holding m_mediumLock is what
 * tells the latter that the mount succeeded. Progress, waits and failures go to the parent as
 * messages, with file counts batched in between. m_abortConfirmed and m_finished keep the abort
 * confirmation and the finish from being reported twice.
 */
#include "AQMW/AQMW_MediumThread.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "AELM/AELM_ServerFailure.h"
#include "AMDM/AMDM_Medium.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBAR/DBAR_MediumIOError.h"
#include "LTHR/LTHR_Functions.h"
#include "MSGQ/MSGQ_AbortConfirmation.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_CompleteMedium.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumMounted.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStarted.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_MountMedium.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_WaitingForMedium.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "locations/SEQM_IOStatistics.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Windows.h"

namespace {

const wchar_t kFile[] = L"AQMW_MediumThread";

// Flags of the medium thread's task messages: the service shows a waiting
// message about an offline or disabled medium before one about a mount or
// a lock.
constexpr int32_t kFlagNone = 0;
constexpr int32_t kFlagOfflineOrDisabled = 1;
constexpr int32_t kFlagMountOrLock = 2;

// Wait states of one mount.
enum MountWait {
    // In this state MountMedium announces a mount wait for a removable medium. The other waiting
    // states record what has already been reported, so that a loop repeating every few seconds
    // doesn't send the same message each time.
    kNormal = 0,
    kUntilEnabled = 1,
    kUntilResourceEnabled = 2,
    kUntilOnline = 3,
    kRetry = 4,
    kMounted = 5
};

// A pass timed in fewer whole milliseconds than this is too short for a
// rate worth reading (one millisecond either way is a tenth or more).
constexpr uint32_t kShortestTimedPassMs = 10;

// What a pass moved and how fast: "MB at RATE MB/sec", or for a pass too
// short to time "MB in N ms"; a slow pass's rate keeps two significant
// digits rather than reading 0.0.
std::string PassFigures(double megabytes, double rate, uint32_t elapsedMs)
{
    char figures[128];
    // Tested before the rate, because a pass of 0 ms has no rate: ReportStatistics leaves it at 0,
    // which the slow-pass branch would otherwise print.
    if (elapsedMs == 0) {
        std::snprintf(figures, sizeof figures, "%.1f MB in less than 1 ms", megabytes);
    } else if (elapsedMs < kShortestTimedPassMs) {
        std::snprintf(figures, sizeof figures, "%.1f MB in %u ms", megabytes, static_cast<unsigned>(elapsedMs));
    } else if (rate < 0.05) {
        std::snprintf(figures, sizeof figures, "%.1f MB at %.2g MB/sec", megabytes, rate);
    } else {
        std::snprintf(figures, sizeof figures, "%.1f MB at %.1f MB/sec", megabytes, rate);
    }
    return figures;
}

[[noreturn]] void Fail(int32_t code, int line, const std::wstring& text)
{
    throw COMN_Exception(code, text.c_str(), kFile, line);
}

// A mount that cannot succeed: logged, and COMN_Exception 1054061.
[[noreturn]] void MountFailure(int line, const std::wstring& text)
{
    iAQMW_Log('E', kFile, line, text);
    Fail(ARCH_MSG_MOUNT_FAILED, line, text);
}

DWORD Setting(const wchar_t* name, DWORD defaultValue, const wchar_t* description)
{
    // The value is read on every call. The callers below keep the result in a static, so a changed
    // setting takes effect when the process starts again.
    return CNFG_RegNamedValue<DWORD>(L"Archiver", name, defaultValue, description, false).Value();
}

DWORD MountTimeout()
{
    static const DWORD value =
        Setting(L"TapeMountTimeout", 0xFFFFFFFFu,
                L"The time in milliseconds to wait for a tape to be mounted before timing out, default = INFINITE "
                L"(i.e. 0xFFFFFFFF)");
    return value;
}

DWORD RetryTimeout()
{
    static const DWORD value = Setting(L"RetryTimeout", 10000,
                                       L"The time in milliseconds to wait before retrying certain operation (e.g. "
                                       L"lock, enable) default = 10000 (i.e. 10 secs)");
    return value;
}

DWORD ErrorMultiplier()
{
    static const DWORD value = Setting(L"SoftErrorWarningToErrorMultiplier", 100,
                                       L"Multiply the soft write error warning threshold value by this value to get "
                                       L"the error  threshold above which an error will be logged against the archive "
                                       L"task, failing it.");
    return value;
}

// Parameters are added in the order of the list. The flag decides which waiting message the
// service prefers, so messages that report no wait pass kFlagNone.
XGEN_TaskMessageData TaskData(int32_t code, int32_t flag, std::initializer_list<std::wstring> parameters)
{
    XGEN_TaskMessageData data;
    data.SetCode(code);
    data.SetFlag(flag);
    for (const std::wstring& parameter : parameters) {
        data.AddParameter(parameter);
    }
    return data;
}

}  // namespace

AQMW_MediumThread::AQMW_MediumThread(const MTHR_MessageQueue& parentMailbox, const RWWString& name,
                                     const AMDM_MediumPtr& medium)
    : AQMW_ThreadBase(parentMailbox, name, 0), m_medium(medium)
{
    // A null medium is accepted here and leaves the name and id as they were initialised. Both are
    // copied so that messages and log lines can use them without asking the medium again.
    if (!m_medium.isNull()) {
        m_mediumName = m_medium->GetName();
        m_mediumId = m_medium->GetMediumId();
    }
    typedef AQMW_MediumThread M;
    // Binds each message type to its handler. A request posted by the methods below needs its
    // entry here to reach the thread's code.
    RegisterCallback(MTHR_ThreadCallback<M, MSGQ_AbortRequest>(&M::OnAbortRequest, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<M, MSGQ_MediumFinished>(&M::OnMediumFinished, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<M, MSGQ_MountMedium>(&M::OnMountMedium, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<M, MSGQ_ProcessArchive>(&M::OnProcessArchive, L"callback"));
    RegisterCallback(MTHR_ThreadCallback<M, MSGQ_ThreadStarted>(&M::OnThreadStarted, L"callback"));
}

AQMW_MediumThread::~AQMW_MediumThread() = default;

// ---- requests of the service ---------------------------------------------------

void AQMW_MediumThread::RequestMountMedium() { Post(MSGQ_MountMedium(id())); }

void AQMW_MediumThread::RequestProcessArchive(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                                              bool recoveryPass, bool continueOnError)
{
    Post(MSGQ_ProcessArchive(id(), medium, archive, recoveryPass, continueOnError));
}

void AQMW_MediumThread::RequestFinishMedium() { Post(MSGQ_MediumFinished(id(), m_mediumId)); }

// ---- settings --------------------------------------------------------------------

uint32_t AQMW_MediumThread::GetMountPriority() { return 4; }

int AQMW_MediumThread::GetPriorityBoost()
{
    // The setting is an unsigned DWORD, and the cast lets it carry a negative level: a stored
    // 0xFFFFFFFF becomes -1. Only the raw value is cached; clipping runs on each call, so an odd
    // setting is logged each time.
    static const int value = static_cast<int>(Setting(
        L"MediumThreadIOPriorityBoost", 2,
        L"The priority boost for an archive or retrieve thread during I/O with a tape drive in Cellarer. Refer to "
        L"::SetThreadPriority for encoding details. Default = THREAD_PRIORITY_HIGHEST (i.e. 2)"));
    return ClipPriorityLevel(value);
}

int AQMW_MediumThread::ClipPriorityLevel(int level)
{
    // Idle (-15) and time critical (15) lie outside the lowest-to-highest range but are levels
    // Windows accepts, so they are tested first and pass through with a warning. Other values are
    // clipped to -2..2: 5 becomes 2 and -7 becomes -2, while 15 stays 15.
    if (level == THREAD_PRIORITY_IDLE) {
        iAQMW_Log('W', kFile, __LINE__, L"Thread priority is 'idle' ! Why would we do this ?");
    } else if (level == THREAD_PRIORITY_TIME_CRITICAL) {
        iAQMW_Log('W', kFile, __LINE__, L"Thread priority is 'time critical' ! I hope we're just testing in the lab.");
    } else if (level < THREAD_PRIORITY_LOWEST) {
        iAQMW_Log('W', kFile, __LINE__,
                  L"Thread priority adjustment is out-of-range, low. Clipped to 'lowest' from " +
                      std::to_wstring(level));
        return THREAD_PRIORITY_LOWEST;
    } else if (level > THREAD_PRIORITY_HIGHEST) {
        iAQMW_Log('W', kFile, __LINE__,
                  L"Thread priority adjustment is out-of-range, high. Clipped to 'highest' from " +
                      std::to_wstring(level));
        return THREAD_PRIORITY_HIGHEST;
    }
    return level;
}

// ---- start -----------------------------------------------------------------------

bool AQMW_MediumThread::OnThreadStarted(MSGQ_ThreadStarted*)
{
    // The parent hears of the start before the priority is touched. A failed boost is just logged,
    // since the thread can do its work at normal priority.
    PostToParent(MSGQ_MediumStarted(id()));
    int level = GetPriorityBoost();
    if (!SetThreadPriority(GetCurrentThread(), level)) {
        // Read straight after the failed call, before building the exception or the log text can
        // overwrite the thread's last error.
        DWORD error = GetLastError();
        COMN_Win32Exception system(static_cast<int32_t>(error), nullptr, kFile, __LINE__);
        iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to boost thread priority before I/O. Error = " + std::to_wstring(error) +
                      L" Win32 message = " + system.GetText() + L" Continuing execution.");
    }
    return true;
}

// ---- lock and mount --------------------------------------------------------------

bool AQMW_MediumThread::HoldsLock() const { return m_mediumLock.IsOwnedByCurrentThread(); }

namespace {

uint64_t NowMilliseconds()
{
    // The steady clock doesn't jump when the system time is set, so the subtraction in
    // PostStatusUpdate can't go below zero.
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

}  // namespace

void AQMW_MediumThread::PostStatusUpdate(uint64_t bytes)
{
    // Adds one finished file to the batch. The batch is sent when it holds kStatusFiles files or
    // when kStatusMilliseconds have passed since the last one. The time is checked as a file
    // arrives, not by a timer, so a remainder waits for the next file or for one of the explicit
    // flushes.
    m_statusBytes += bytes;
    ++m_statusFiles;
    const uint64_t now = NowMilliseconds();
    if (m_statusPosted == 0) {
        m_statusPosted = now;  // the first interval starts with the first file
    }
    if (m_statusFiles >= kStatusFiles || now - m_statusPosted >= kStatusMilliseconds) {
        FlushStatusUpdate();
    }
}

void AQMW_MediumThread::FlushStatusUpdate()
{
    // An empty batch sends nothing and leaves the interval's start alone, which lets callers flush
    // freely before any other message.
    if (m_statusFiles == 0) {
        return;
    }
    // This has to be PostToParent: SendToParent flushes first, and with m_statusFiles still set it
    // would call back into this method without end.
    PostToParent(MSGQ_MediumStatusUpdate(id(), m_statusBytes));
    m_statusBytes = 0;
    m_statusFiles = 0;
    m_statusPosted = NowMilliseconds();
}

void AQMW_MediumThread::SendToParent(const MTHR_MessageBase& message)
{
    // Sends the batched file counts ahead of the message, so the parent sees them in the order the
    // work was done.
    FlushStatusUpdate();
    AQMW_ThreadBase::SendToParent(message);
}

void AQMW_MediumThread::SendAbortConfirmation()
{
    // Several places notice an abort, and some do so one after another: MountMedium confirms it
    // and OnMountMedium then calls this again. The flag reduces that to one confirmation. It stays
    // set, and OnProcessArchive uses it to fail later archives without working on them.
    if (m_abortConfirmed) {
        return;
    }
    FlushStatusUpdate();
    PostToParent(MSGQ_AbortConfirmation(id()));
    m_abortConfirmed = true;
}

// Tries for the lock in slices of RetryTimeout, 10 seconds by default, so that an abort is noticed
// between two attempts. It returns with the lock held or throws: ARCH_MSG_MEDIUM_LOCK_FAILED for a
// real error, ARCH_MSG_ABORTED_BEFORE_START after an abort.
AMDM_MediumAutoLock AQMW_MediumThread::LockMedium()
{
    bool waited = false;
    while (!IsAbortPending()) {
        try {
            AMDM_MediumAutoLock lock = m_medium->Lock(RetryTimeout());
            // The parent is told of the lock if it was told of the wait before, so a lock won at
            // the first attempt passes silently.
            if (waited) {
                iAQMW_DEBUG(L"...Thread: " << id() << L" successfully locked medium: " << m_mediumName.std());
                SendToParent(MSGQ_MediumMounted(id(), TaskData(AQMW_MSG_MEDIUM_LOCKED, kFlagNone, {})));
            }
            return lock;
        } catch (const COMN_Exception& e) {
            // A timeout means that the lock is still taken, and the loop goes round again. Any
            // other code is final.
            if (e.GetCode() != ARCH_MSG_MOUNT_TIMEOUT) {
                std::wstring text =
                    L"Unable to lock medium: '" + m_mediumName.std() + L"' -- status: " + std::to_wstring(e.GetCode());
                iAQMW_Log('E', kFile, __LINE__, text);
                Fail(ARCH_MSG_MEDIUM_LOCK_FAILED, __LINE__, text);
            }
            // One waiting message covers the whole wait, however many attempts it takes.
            if (!waited) {
                iAQMW_DEBUG(L"Thread: " << id() << L" is waiting to lock medium: " << m_mediumName.std() << L"...");
                SendToParent(MSGQ_WaitingForMedium(
                    id(), TaskData(AQMW_MSG_WAITING_FOR_LOCK, kFlagMountOrLock, {m_mediumName.std()})));
                waited = true;
            }
        }
    }
    // Reached when the loop ends on a pending abort. The confirmation goes out before the
    // exception, which OnMountMedium swallows.
    SendAbortConfirmation();
    std::wstring text = L"Unable to lock medium: '" + m_mediumName.std() + L"' -- task aborted";
    iAQMW_Log('i', kFile, __LINE__, text);
    Fail(ARCH_MSG_ABORTED_BEFORE_START, __LINE__, text);
}

// Loops until the medium is mounted, an abort arrives or an error rules the mount out. The lock
// parameter isn't used in the body; it makes the caller show that it holds the lock. The drive
// name is filled in by the medium's mount call. Failures leave as COMN_Exception, after a message
// to the parent where the cause is a known one.
void AQMW_MediumThread::MountMedium(AMDM_MediumAutoLock&, bool forWriting, std::wstring& driveName)
{
    const std::wstring unable = L"Unable to mount medium: '" + m_mediumName.std() + L"'";
    // The service counts the thread waiting from an offline or disabled
    // report until it hears that the medium is back.
    bool reportedWaiting = false;
    auto waitingFor = [&](int32_t code) {
        SendToParent(MSGQ_WaitingForMedium(id(), TaskData(code, kFlagOfflineOrDisabled, {m_mediumName.std()})));
        reportedWaiting = true;
    };
    auto mediumMessage = [&](int32_t code, std::initializer_list<std::wstring> parameters) {
        SendToParent(MSGQ_MediumMessage(id(), TaskData(code, kFlagNone, parameters), false));
    };
    // Media that refresh their free space on initialisation are treated as disk media. They get no
    // mount messages, since nobody has to load them.
    bool removable = !m_medium->RefreshesFreeSpaceOnInit();
    int wait = kNormal;
    bool retriedCleaning = false;
    while (wait != kMounted) {
        // Tested at the top of every pass, so each retry and each Sleep below comes back here. An
        // abort during a Sleep is seen when that Sleep ends, up to RetryTimeout later.
        if (IsAbortPending()) {
            SendAbortConfirmation();
            std::wstring text = unable + L" -- task aborted";
            iAQMW_Log('i', kFile, __LINE__, text);
            Fail(ARCH_MSG_ABORTED_BEFORE_START, __LINE__, text);
        }
        try {
            // Enablement is checked before each mount attempt. A disabled medium is polled every
            // RetryTimeout without trying the mount, and reported on entering the state.
            if (!m_medium->IsEnabled()) {
                if (wait != kUntilEnabled) {
                    waitingFor(AQMW_MSG_WAITING_MEDIUM_DISABLED);
                    wait = kUntilEnabled;
                }
                Sleep(RetryTimeout());
                continue;
            }
            if (wait == kUntilEnabled) {
                SendToParent(MSGQ_MediumMounted(id(), TaskData(AQMW_MSG_MEDIUM_ENABLED, kFlagNone, {})));
                // Back to kNormal, so that a removable medium's mount wait is announced afresh
                // once it is enabled. Clearing reportedWaiting matches the message just sent,
                // which already told the service that the wait is over.
                wait = kNormal;
                reportedWaiting = false;
            }
        } catch (const COMN_Exception& e) {
            MountFailure(__LINE__, unable + L" -- status: " + std::to_wstring(e.GetCode()));
        }
        if (wait == kNormal && removable) {
            SendToParent(MSGQ_WaitingForMedium(
                id(), TaskData(AQMW_MSG_WAITING_FOR_MOUNT, kFlagMountOrLock, {m_mediumName.std()})));
        }
        // May block for as long as MountTimeout, which is infinite by default. The result comes
        // back as a status rather than an exception, and the switch below sorts it into retry,
        // wait or failure.
        ARCH_ErrorCode status =
            m_medium->MountMedium(forWriting, MountTimeout(), GetMountPriority(), driveName, m_streamBuffer);
        if (!status.IsError()) {
            if (removable) {
                SendToParent(MSGQ_MediumMounted(id(), TaskData(AQMW_MSG_MEDIUM_MOUNTED, kFlagNone, {})));
            } else if (reportedWaiting) {
                // A disk medium back after a wait: the service no longer
                // counts the thread waiting, and the operator is told
                // nothing new.
                SendToParent(MSGQ_MediumMounted(id(), XGEN_TaskMessageData()));
            }
            wait = kMounted;
            continue;
        }
        uint32_t code = status.GetCode();
        std::wstring codeText = std::to_wstring(code);
        // The cases that call MountFailure need no break, as it throws and doesn't return.
        switch (code) {
        case ERROR_TIMEOUT:
        case ERROR_CANCELLED:
        case ERROR_SOURCE_ELEMENT_EMPTY:
        case ERROR_DESTINATION_ELEMENT_FULL:
            // These are tried again without a Sleep. Leaving kNormal keeps the next pass from
            // announcing the mount wait a second time.
            wait = kRetry;
            break;
        case ERROR_DEVICE_REQUIRES_CLEANING:
            wait = kRetry;
            // One retry is allowed per call of MountMedium. The flag isn't reset, so a second
            // request for cleaning ends the mount even if other errors came in between.
            if (!retriedCleaning) {
                iAQMW_Log('i', kFile, __LINE__,
                          unable + L"' because device indicated it needed cleaning. Retrying mount request.");
                retriedCleaning = true;
                break;
            }
            mediumMessage(AQMW_MSG_DRIVE_NEEDS_CLEANING, {m_mediumName.std()});
            MountFailure(__LINE__, unable + L"' because device indicated it needed cleaning. ");
        case ERROR_WRITE_PROTECT:
            mediumMessage(AQMW_MSG_MEDIUM_WRITE_PROTECTED, {m_mediumName.std()});
            // A write-protected medium is disabled rather than failed. With the state back at
            // kNormal, the next pass finds it disabled, reports that and waits until it is enabled
            // again, when the mount is retried.
            wait = kNormal;
            try {
                m_medium->DisableMedium();
            } catch (const COMN_Exception& e) {
                MountFailure(__LINE__, L"Unable to unmount and disable medium: '" + m_mediumName.std() +
                                           L"' -- status: " + std::to_wstring(e.GetCode()));
            }
            break;
        case ERROR_SHARING_VIOLATION:
            mediumMessage(AQMW_MSG_MEDIUM_IN_USE, {m_mediumName.std()});
            MountFailure(__LINE__, unable + L"' because another process is using it -- status: " + codeText);
        case ERROR_NO_MEDIA_IN_DRIVE:
        case ERROR_UNABLE_TO_LOAD_MEDIUM:
            mediumMessage(AQMW_MSG_MEDIUM_NOT_LOADED, {m_mediumName.std(), codeText});
            MountFailure(__LINE__, unable + L"' due to an RSM error, rc = " + codeText);
        case ERROR_MEDIA_OFFLINE:
        case ARCH_MSG_MEDIUM_OFFLINE:
            // The first offline answer is reported, and repeated ones just sleep. Both codes lead
            // here, the one from Windows and the one from the archiver.
            if (wait != kUntilOnline) {
                waitingFor(AQMW_MSG_WAITING_MEDIUM_OFFLINE);
                wait = kUntilOnline;
            }
            Sleep(RetryTimeout());
            break;
        case ERROR_RESOURCE_DISABLED:
            // The same error can come from the medium or from something it depends on, so the
            // medium is asked which message applies. If it is disabled itself, kUntilEnabled is
            // set here and the check at the top of the loop carries on without a second report.
            if (wait != kUntilEnabled && wait != kUntilResourceEnabled) {
                bool enabled = m_medium->IsEnabled();
                waitingFor(enabled ? AQMW_MSG_WAITING_RESOURCE_DISABLED : AQMW_MSG_WAITING_MEDIUM_DISABLED);
                wait = enabled ? kUntilResourceEnabled : kUntilEnabled;
            }
            Sleep(RetryTimeout());
            break;
        case ARCH_MSG_MEDIUM_COMPLETED:
            mediumMessage(AQMW_MSG_MEDIUM_COMPLETED, {m_mediumName.std()});
            MountFailure(__LINE__, unable + L"' because the medium has been completed.");
        case ARCH_MSG_WRONG_MEDIUM:
            // A disk medium's folder that holds none of its archives.
            mediumMessage(AQMW_MSG_DISK_MEDIUM_NOT_FOUND, {m_mediumName.std()});
            MountFailure(__LINE__, unable + L" because its folder holds none of its archives.");
        default:
            MountFailure(__LINE__, unable + L"' -- status: " + codeText);
        }
    }
}

bool AQMW_MediumThread::OnMountMedium(MSGQ_MountMedium*)
{
    // A thread that already holds the lock has its medium mounted, so a repeated mount request
    // does nothing.
    if (HoldsLock()) {
        return true;
    }
    try {
        // The lock goes into the member before the mount starts, as it must outlive this handler
        // and cover the archives that follow. FinishMedium releases it.
        m_mediumLock = LockMedium();
        try {
            std::wstring driveName;
            MountMedium(m_mediumLock, IsWriteAccess(), driveName);
            if (!m_medium->RefreshesFreeSpaceOnInit()) {
                SendToParent(MSGQ_MediumProgressInfo(
                    id(), TaskData(AQMW_MSG_MEDIUM_IN_DRIVE, kFlagNone, {m_mediumName.std(), driveName})));
            }
        } catch (const COMN_Exception& e) {
            // An abort is an expected end and is logged as information. Other failures are also
            // shown to the operator. Both are rethrown to the outer handler, which gives the lock
            // back; a failure of LockMedium goes there directly.
            if (e.GetCode() == ARCH_MSG_ABORTED_BEFORE_START) {
                iAQMW_Log('i', kFile, __LINE__, L"Medium thread: " + std::to_wstring(id()) + L" aborted");
                SendAbortConfirmation();
            } else {
                iAQMW_Log('E', kFile, __LINE__,
                          L"COMN_Exception thrown while mounting medium: " + m_mediumName.std() + L" -- " +
                              iAQMW_Report(e));
                SendToParent(
                    MSGQ_MediumMessage(id(), TaskData(AQMW_MSG_MOUNT_FAILED, kFlagNone, {m_mediumName.std()}), false));
            }
            throw;
        }
    } catch (const COMN_Exception& e) {
        // The exception stops here and the thread lives on without the lock. Archives queued
        // behind the mount request then reach OnProcessArchive, which fails their files with
        // ARCH_MSG_MOUNT_FAILED and returns them.
        iAQMW_Log('i', kFile, __LINE__,
                  L"COMN_exception thrown while mounting in medium thread: '" + std::to_wstring(id()) +
                      L"' archive failed - " + iAQMW_Report(e));
        m_mediumLock.ReleaseNow();
        m_mediumLock = AMDM_MediumAutoLock();
        m_streamBuffer = nullptr;
    } catch (...) {
        iAQMW_Log('E', kFile, __LINE__, L"caught unknown exception ");
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unexpected exception thrown while processing files in medium thread: '" + std::to_wstring(id()) +
                      L"'");
        // Anything that isn't a COMN_Exception isn't understood here and ends the message loop.
        throw;
    }
    return true;
}

// ---- archives --------------------------------------------------------------------

bool AQMW_MediumThread::OnProcessArchive(MSGQ_ProcessArchive* message)
{
    AELM_ArchiveBase::Ptr archive = message->GetArchive();
    if (!m_abortConfirmed && IsAbortPending()) {
        SendAbortConfirmation();
    }
    if (m_abortConfirmed) {
        if (archive.Get() != nullptr) {
            archive->FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic));
        }
    } else if (!HoldsLock()) {
        if (archive.Get() != nullptr) {
            // Without a mounted medium no file of the archive can have been worked on, so all of
            // them are failed and not just the pending ones.
            archive->FailAllFiles(ARCH_ErrorCode(ARCH_MSG_MOUNT_FAILED, ARCH_KindRsm));
        }
    } else {
        // The thread hears the archive's I/O statistics while it works on it.
        struct Listening {
            Listening(AELM_ArchiveBase* listened, AELM_SaveSetCallback* listener) : archive(listened)
            {
                if (archive != nullptr) {
                    archive->SetStatisticsListener(listener);
                }
            }
            // Running in the destructor, this takes the listener off after an exception as well.
            // On the normal path that happens before the archive is posted back.
            ~Listening()
            {
                if (archive != nullptr) {
                    archive->ClearStatisticsListener();
                }
            }
            AELM_ArchiveBase* archive;
        } listening(archive.Get(), this);
        try {
            ProcessArchive(m_mediumLock, message->GetMedium(), archive, message->IsContinueOnError());
        } catch (...) {
            // The thread ends here: its archive still goes back, so that
            // the service counts the files it did not finish.
            ReturnUnfinished(*message);
            // Rethrowing skips the post at the end of the method, so the request isn't returned
            // twice.
            throw;
        }
    }
    // PostToParent doesn't flush by itself, so the batched counts are sent first and reach the
    // parent ahead of the finished archive.
    FlushStatusUpdate();
    PostToParent(*message);
    return true;
}

void AQMW_MediumThread::ReturnUnfinished(MSGQ_ProcessArchive& message)
{
    AELM_ArchiveBase::Ptr archive = message.GetArchive();
    if (archive.Get() != nullptr) {
        // Files that already have a result keep it; the pending ones are marked as unprocessed.
        archive->FailPendingFiles(ARCH_ErrorCode(ARCH_MSG_FILE_UNPROCESSED, ARCH_KindLogic));
    }
    PostToParent(message);
}

// ---- abort and finish ------------------------------------------------------------

bool AQMW_MediumThread::OnAbortRequest(MSGQ_AbortRequest*)
{
    // A thread without the lock stays silent here. LockMedium, MountMedium and OnProcessArchive
    // check for a pending abort themselves and confirm it when they get there.
    if (HoldsLock()) {
        SendAbortConfirmation();
    }
    return true;
}

// The order matters: the medium is unmounted while the lock is still held, then the lock is
// released, and the finished message comes last, so a parent that acts on it finds the medium
// free.
void AQMW_MediumThread::FinishMedium()
{
    // A service that stops its threads asks again one that was asked (or
    // finished on an exception) before.
    if (m_finished) {
        return;
    }
    bool removable = !m_medium.isNull() && !m_medium->RefreshesFreeSpaceOnInit();
    // HoldsLock comes first, since the lock was taken through m_medium and so rules out a null
    // pointer. After a failed mount the whole block is skipped.
    if (HoldsLock() && m_medium->IsMountedMedium()) {
        try {
            m_medium->UnmountMedium();
            if (removable) {
                SendToParent(MSGQ_MediumProgressInfo(
                    id(), TaskData(AQMW_MSG_MEDIUM_UNMOUNTED, kFlagNone, {m_mediumName.std()})));
            }
        } catch (const COMN_Exception& e) {
            // A failed unmount is reported but doesn't stop the finish. The lock still has to be
            // released and the parent still has to hear the end.
            iAQMW_Log('E', kFile, __LINE__,
                      L"COMN_Exception thrown while unmounting medium: " + m_mediumName.std() + L" -- " +
                          iAQMW_Report(e));
            SendToParent(
                MSGQ_MediumMessage(id(), TaskData(AQMW_MSG_UNMOUNT_FAILED, kFlagNone, {m_mediumName.std()}), false));
        }
        m_streamBuffer = nullptr;
    }
    FlushStatusUpdate();
    if (!m_medium.isNull() && m_medium->HasPendingRequest()) {
        PostToParent(MSGQ_CompleteMedium(id(), m_mediumId));
    }
    OnThreadException();
    m_mediumLock.ReleaseNow();
    m_mediumLock = AMDM_MediumAutoLock();
    PostToParent(MSGQ_MediumFinished(id(), m_mediumId));
    // Set at the very end, so a finish broken off by an exception doesn't count as done and can be
    // run again.
    m_finished = true;
}

bool AQMW_MediumThread::OnMediumFinished(MSGQ_MediumFinished*)
{
    FinishMedium();
    return true;
}

void AQMW_MediumThread::SendOutage(int32_t code)
{
    // Codes that AELM_IsOutage doesn't recognise send nothing.
    if (AELM_IsOutage(code)) {
        SendToParent(MSGQ_MediumMessage(id(), AELM_FailureMessage(code), false));
    }
}

void AQMW_MediumThread::ClearFirstUnhandledException()
{
    // Clean-up after an exception has ended the message loop. The outage is reported first, then
    // the queue is emptied and the medium finished, and the base class clears the exception last,
    // as its code is needed at the start.
    SendOutage(GetUnhandledExceptionCode());
    // The archives still queued for the ended loop go back unprocessed.
    std::unique_ptr<MTHR_MessageBase> queued;
    // Process requests go back with their pending files failed. Queued messages of other types are
    // dropped, including a finish request, whose work is done by the FinishMedium call below.
    while (GetMessage(queued)) {
        if (auto* request = dynamic_cast<MSGQ_ProcessArchive*>(queued.get())) {
            ReturnUnfinished(*request);
        }
    }
    FinishMedium();
    AQMW_ThreadBase::ClearFirstUnhandledException();
}

// ---- soft errors -------------------------------------------------------------------

int32_t AQMW_MediumThread::ReportStatistics(SEQM_IOStatistics& statistics)
{
    uint64_t bytes = statistics.GetBytes();
    uint32_t elapsed = statistics.GetElapsedMilliseconds();
    double megabytes = static_cast<double>(bytes + 51200) / 1048576.0;
    double rate = 0;
    if (elapsed > 0) {
        // Kilobytes per millisecond, taken as MB/sec: 104857600 bytes in 2000 ms give 102400 /
        // 2000 = 51.2. With no elapsed time the rate stays 0 and the division is avoided.
        rate = static_cast<double>((bytes + 50) / 1024) / static_cast<double>(elapsed);
    }
    uint32_t permanent = statistics.GetUncorrectedErrors() + statistics.GetReopens();
    std::string line = PlatformWideToUtf8(statistics.GetOperationText()) + " on medium " +
                       PlatformWideToUtf8(m_mediumName.std()) + " drive " + statistics.GetFirstDriveText() +
                       statistics.GetSecondDriveText() + " statistics: " + PassFigures(megabytes, rate, elapsed) +
                       ", " + std::to_string(statistics.GetCorrectedErrors()) + " corrected errors, " +
                       std::to_string(statistics.GetRetries()) + " error retries.";
    if (permanent != 0) {
        line += " " + std::to_string(permanent) + " permanent errors.";
    }
    // Passes below 512 MB are rated as if they had moved 512 MB, so a few errors in a short pass
    // don't look like a high rate. Ten errors in 100 MB count as 10 / 0.5 = 20 per gigabyte, not
    // about 100.
    double gigabytes = (megabytes > 512 ? megabytes : 512) / 1024;
    double errorRate = statistics.GetCorrectedErrors() / gigabytes;
    uint32_t warningThreshold = statistics.GetThreshold();
    // With a warning threshold of 5 and the default multiplier of 100, the error limit is 500 per
    // gigabyte. Both comparisons below are strict, so a rate of exactly 5 is still within limits.
    uint32_t errorThreshold = warningThreshold * ErrorMultiplier();
    AELM_SoftErrorRating result = AELM_SoftErrorsWithinLimits;
    int32_t code = 0;
    const SEQM_IOOperation operation = statistics.GetOperation();
    if (errorRate > errorThreshold) {
        iAQMW_Log('E', kFile, __LINE__, PlatformUtf8ToWide(line));
        result = AELM_TooManySoftErrors;
        // The operation changes the wording of the message, not the rating. Archiving and full
        // verification get the error-limit text; other operations get the neutral one. For a
        // warning, archiving alone gets the limit text.
        code = operation == SEQM_ArchiveOperation || operation == SEQM_FullVerifyOperation
                   ? AQMW_MSG_SOFT_ERRORS_ABOVE_ERROR_LIMIT
                   : AQMW_MSG_SOFT_ERRORS_NOTED;
    } else if (errorRate > warningThreshold) {
        iAQMW_Log('W', kFile, __LINE__, PlatformUtf8ToWide(line));
        result = AELM_SoftErrorsAboveWarning;
        code =
            operation == SEQM_ArchiveOperation ? AQMW_MSG_SOFT_ERRORS_ABOVE_WARNING_LIMIT : AQMW_MSG_SOFT_ERRORS_NOTED;
    } else {
        iAQMW_Log('i', kFile, __LINE__, PlatformUtf8ToWide(line));
    }
    if (code != 0) {
        std::wstring drive =
            PlatformUtf8ToWide(statistics.GetFirstDriveText()) + PlatformUtf8ToWide(statistics.GetSecondDriveText());
        SendToParent(MSGQ_MediumMessage(
            id(),
            TaskData(code, kFlagNone, {std::to_wstring(statistics.GetCorrectedErrors()), m_mediumName.std(), drive}),
            false));
    }
    // Runs for every pass, with or without errors, after the message to the parent has gone out.
    RecordStatistics(statistics, megabytes, rate);
    return result;
}

void AQMW_MediumThread::RecordStatistics(const SEQM_IOStatistics& statistics, double megabytes, double rate)
{
    const SEQM_IOErrorKind kind = statistics.GetErrorKind();
    // A range test that relies on the enumerators between these two being consecutive. The throw
    // lies outside the try block below, so an invalid kind reaches the caller of ReportStatistics
    // instead of being logged.
    if (kind < SEQM_WriteWithErrors || kind > SEQM_ReadWithoutErrors) {
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"pStatistics->errorKind() is invalid", kFile, __LINE__);
    }
    DBAR_MediumIOError error;
    error.SetMediumId(statistics.GetMediumId());
    error.SetTime(statistics.GetCreationTime());
    // The location is optional; without one the field is left as the record was constructed.
    if (statistics.GetLocation().Get() != nullptr) {
        error.SetMediumLocation(RWWString(statistics.GetLocation()->ToStoredForm()));
    }
    error.SetPhysicalArchiveId(statistics.GetPhysicalArchiveId());
    error.SetDriveId(RWCString(statistics.GetFirstDriveText()));
    // The same sum that ReportStatistics logs as permanent errors: uncorrected errors plus
    // reopens.
    error.SetPermanentErrors(statistics.GetUncorrectedErrors() + statistics.GetReopens());
    error.SetCorrectedErrors(statistics.GetCorrectedErrors());
    error.SetRetries(statistics.GetRetries());
    error.SetDataTransferred(megabytes);
    error.SetDataRate(static_cast<float>(rate));
    error.SetKindCode(kind);
    try {
        DBAR_MediumIOError::Register(error);
    } catch (const COMN_Exception& e) {
        // The catalogue's failures (DBIF exceptions) leave the result as it is.
        iAQMW_Log('E', kFile, __LINE__, L"COMN_Exception on RegisterIOError, exception = " + iAQMW_Report(e));
    }
}
