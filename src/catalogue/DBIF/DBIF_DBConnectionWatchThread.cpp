#include "DBIF/DBIF_DBConnectionWatchThread.h"

#include "LCMN/LCMN_AutoWin32Object.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_Settings.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBConnection";

}  // namespace

DBIF_DBConnectionWatchThread::DBIF_DBConnectionWatchThread()
    : LTHR_Thread(false, false), m_startWait(3000), m_timeout(60000), m_started(false), m_acquired(false),
      m_cycleDone(false)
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
        // 0 is documented as no limit.
        m_acquired.Wait(m_timeout == 0 ? INFINITE : m_timeout);
        if (!m_acquired.IsSignalled()) {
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
        m_started.Reset();
        m_acquired.Reset();
        m_cycleDone.Set();
    }
}

void DBIF_DBConnectionWatchThread::BeginCycle()
{
    m_cycleDone.Reset();
    m_started.Set();
}

void DBIF_DBConnectionWatchThread::EndTaking() { m_acquired.Set(); }

void DBIF_DBConnectionWatchThread::WaitCycleDone() { m_cycleDone.Wait(INFINITE); }
