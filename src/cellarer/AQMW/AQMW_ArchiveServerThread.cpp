#include "AQMW/AQMW_ArchiveServerThread.h"

#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "XGEN/XGEN_DynamicParamUpdateMessage.h"
#include "XQMW/XQMW_Application.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"AQMW_ArchiveServerThread";

// The update of the pool list: one parameter per pool, in the factories'
// order, each without values.
XGEN_DynamicParamUpdateMessage PoolUpdate(const std::vector<std::wstring>& pools)
{
    XGEN_DynamicParamUpdateMessage update(RWWString(L"MediaPools"), RWWString(L"DefaultQueue"));
    if (pools.empty()) {
        return update;
    }
    update.ReplaceParameter(RWWString(pools.front()));
    for (const std::wstring& pool : pools) {
        update.AddParameter(RWWString(pool));
    }
    return update;
}

}  // namespace

AQMW_ArchiveServerThread::AQMW_ArchiveServerThread(const MTHR_MessageQueue& mainMailbox, XQMW_Application& application,
                                                   DWORD pollPeriodMs)
    : AQMW_ThreadBase(mainMailbox, RWWString(L"AQMW_ArchiveServerThread"), 1), m_application(application),
      m_pollPeriodMs(pollPeriodMs)
{
    RegisterCallback(MTHR_ThreadCallback<AQMW_ArchiveServerThread, MSGQ_ThreadStarted>(
        &AQMW_ArchiveServerThread::OnThreadStarted, RWWString(L"callback")));
    RegisterCallback(MTHR_ThreadCallback<AQMW_ArchiveServerThread, MSGQ_TimerEvent>(
        &AQMW_ArchiveServerThread::OnTimerEvent, RWWString(L"callback")));
}

AQMW_ArchiveServerThread::~AQMW_ArchiveServerThread() = default;

int AQMW_ArchiveServerThread::OnUnhandledException(int)
{
    iAQMW_LOG('E', L"Terminating thread and process on unhandled exception.");
    return 2;
}

bool AQMW_ArchiveServerThread::OnThreadStarted(MSGQ_ThreadStarted*)
{
    if (!IsTimerRunning()) {
        iAQMW_DEBUG(L"Starting polls every " << m_pollPeriodMs << L"ms ...");
        StartTimer(m_pollPeriodMs);
    }
    return true;
}

bool AQMW_ArchiveServerThread::OnTimerEvent(MSGQ_TimerEvent*)
{
    try {
        uint32_t waitMs = kChangeWaitMs;
        std::vector<std::wstring> pools;
        if (!AMDM_MediumFactoryBase::GetMediaPoolNames(&waitMs, pools)) {
            return true;
        }
        m_application.SendDynamicParamUpdate(PoolUpdate(pools));
    } catch (const COMN_Exception& exception) {
        std::wostringstream report;
        exception.PrintW(report);
        iAQMW_LOG('E', L"COMN_Exception thrown while updating the media pool dynamic parameters: "
                           << report.str() << L"\n\nWill attempt to continue.");
        iAQMW_LOG('E', L"caught exception, " << PlatformUtf8ToWide(typeid(exception).name()) << L" comnEx: "
                                             << exception.GetText());
    }
    return true;
}
