#include "LCMN/LCMN_ExceptionInfoInit.h"

#include "private/iLCMN_CrashReportState.h"
#include "win32/Win32Sync.h"

namespace {

// Zero before any constructor runs, so the initialisers of every
// translation unit may count in any order.
LONG volatile g_instances = 0;
LONG volatile g_ready = 0;
iLCMN_CrashReportState* volatile g_state = nullptr;

}  // namespace

iLCMN_CrashReportState* iLCMN_CrashReportState::Get()
{
    return InterlockedCompareExchange(&g_ready, 0, 0) != 0 ? g_state : nullptr;
}

LCMN_ExceptionInfoInit::LCMN_ExceptionInfoInit()
{
    if (InterlockedIncrement(&g_instances) == 1) {
        g_state = new iLCMN_CrashReportState();
        InterlockedExchange(&g_ready, 1);
        return;
    }
    while (InterlockedCompareExchange(&g_ready, 0, 0) == 0) {
        Sleep(0);
    }
}

LCMN_ExceptionInfoInit::~LCMN_ExceptionInfoInit()
{
    if (InterlockedDecrement(&g_instances) == 0) {
        InterlockedExchange(&g_ready, 0);
        delete g_state;
        g_state = nullptr;
    }
}
