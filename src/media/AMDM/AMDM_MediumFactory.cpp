#include "AMDM/AMDM_MediumFactory.h"

#include <string>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "COMN/COMN_MessageText.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "diag/DIAG_Assert.h"
#include "private/iAMDM_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32InstanceGuard.h"

namespace {

constexpr const wchar_t* kFile = L"AMDM_MediumFactory";

[[noreturn]] void Stop(const std::wstring& what, DWORD error, int line)
{
    RWWString message;
    COMN_GetSystemMessage(error, message);
    const std::wstring text = iAMDM_Text(what, L" Event name = ", AMDM_MediumFactory::kGuardName, L" Error = ", error,
                                         L" Win32 message = ", message);
    iAMDM_Log('E', kFile, line, text);
    LCMN_RaiseFatalError(text);
}

}  // namespace

HANDLE AMDM_MediumFactory::sm_hEvent = nullptr;

void AMDM_MediumFactory::Initialize()
{
    if (sm_hEvent != nullptr) {
        DIAG_OnPreconditionFailure(L"sm_hEvent == 0", nullptr, kFile, __LINE__);
    }
    SetLastError(0);
    sm_hEvent = PlatformCreateInstanceGuard(kGuardName);
    const DWORD error = GetLastError();
    if (sm_hEvent == nullptr && error == ERROR_ALREADY_EXISTS) {
        Stop(L"Named event already exists. Some other process is trying to use the factory.", error, __LINE__);
    }
    if (sm_hEvent == nullptr) {
        Stop(L"Could not create named event. Returned handle is NULL.", error, __LINE__);
    }
    AMDM_MediumFactoryBase::Initialize(true);
}

uint32_t AMDM_MediumFactory::Shutdown()
{
    if (sm_hEvent == nullptr) {
        DIAG_OnPreconditionFailure(L"sm_hEvent != 0", nullptr, kFile, __LINE__);
    }
    const uint32_t count = AMDM_MediumFactoryBase::Shutdown();
    if (count == 0 && sm_hEvent != nullptr) {
        CloseHandle(sm_hEvent);
        sm_hEvent = nullptr;
    }
    return count;
}
