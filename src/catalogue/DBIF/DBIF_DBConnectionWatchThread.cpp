#include "DBIF/DBIF_DBConnectionWatchThread.h"

#include "LCMN/LCMN_AutoWin32Object.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_Settings.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBConnection";

}  // namespace

DBIF_DBConnectionWatchThread::DBIF_DBConnectionWatchThread()
    : LTHR_Thread(false, false),
      m_startWait(3000),
      m_timeout(60000),
      m_started(false),
      m_takings(0),
      m_begun(0),
      m_since(0),
      m_watching(false),
      m_wakes(0)
{
}

DBIF_DBConnectionWatchThread::~DBIF_DBConnectionWatchThread() = default;

DBIF_DBConnectionWatchThread& DBIF_DBConnectionWatchThread::Instance()
{
    static DBIF_DBConnectionWatchThread* watchdog = new DBIF_DBConnectionWatchThread();
    return *watchdog;
}

bool DBIF_DBConnectionWatchThread::EnsureStarted()
{
    if (IsStarted()) {
        return true;
    }
    Start(0);
    // The thread holds nowhere: it goes from its start through Initialize
    // straight into its loop. A wait ends at any change of state, so wait
    // change by change until the loop runs; never for the held state, which
    // does not come.
    for (int change = 0; change < 3; ++change) {
        DWORD state = GetState();
        if (state == kRunning) {
            return true;
        }
        if (state != kConstructed && state != kInitializing) {
            return false;
        }
        if (WaitForState(kRunning, m_startWait) == static_cast<DWORD>(WAIT_TIMEOUT)) {
            break;
        }
    }
    return GetState() == kRunning;
}

int DBIF_DBConnectionWatchThread::Initialize()
{
    m_timeout = iDBIF_Settings::ConnectionAcquisitionTimeOut();
    return 0;
}

int DBIF_DBConnectionWatchThread::Run()
{
    for (;;) {
        m_started.Wait(INFINITE);
        Watch();
    }
}

void DBIF_DBConnectionWatchThread::Watch()
{
    unsigned long seen = 0;
    for (;;) {
        DWORD left = 0;
        {
            LCMN_CriticalSectionLock lock(m_lock);
            const bool quiet = m_begun == seen;
            seen = m_begun;
            if (m_takings == 0 && quiet) {
                // No taking for a whole period: the next one's start wakes
                // the thread again.
                m_watching = false;
                m_started.Reset();
                return;
            }
            const DWORD elapsed = GetTickCount() - m_since;
            if (m_takings == 0) {
                // Takings come and go: the thread stays awake a period more
                // rather than being woken by each of them.
                left = m_timeout;
            } else if (elapsed < m_timeout) {
                left = m_timeout - elapsed;
            } else {
                // Watched again from now should the process not end.
                m_since = GetTickCount();
            }
        }
        if (left == 0) {
            EndHungProcess();
            continue;
        }
        // The takings that start and end meanwhile are not looked at: only
        // one still under way at its deadline counts.
        Sleep(left);
    }
}

void DBIF_DBConnectionWatchThread::EndHungProcess()
{
    {
        DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
        line.stream() << L"Hung connection detected, exiting process";
        line.log();
    }
    LCMN_AutoWin32Object<void*, int, &CloseHandle, 1> process(
        OpenProcess(PROCESS_TERMINATE, FALSE, GetCurrentProcessId()));
    if (process.IsValid()) {
        TerminateProcess(process.Get(), 1);
    }
    DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
    line.stream() << L"Unable to terminate hung process";
    line.log();
}

void DBIF_DBConnectionWatchThread::BeginTaking()
{
    // 0 is documented as no limit: nothing to watch.
    if (m_timeout == 0) return;
    LCMN_CriticalSectionLock lock(m_lock);
    // A taking that starts while others run is watched from now: its
    // deadline is never earlier than its own start's.
    m_since = GetTickCount();
    ++m_takings;
    ++m_begun;
    if (m_watching) return;
    m_watching = true;
    ++m_wakes;
    m_started.Set();
}

void DBIF_DBConnectionWatchThread::EndTaking()
{
    if (m_timeout == 0) return;
    LCMN_CriticalSectionLock lock(m_lock);
    if (m_takings > 0) --m_takings;
}

unsigned long DBIF_DBConnectionWatchThread::GetWakeCount() const
{
    LCMN_CriticalSectionLock lock(m_lock);
    return m_wakes;
}
