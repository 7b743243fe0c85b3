/*
 * Sends a save set's listener the start and end events that were not marked as sent by the time
 * the guard is destroyed, start before end. Both carry an error status, so a late event does not
 * look like success.
 */
#include "AMDM/AMDM_SaveSetNotifyGuard.h"

#include <exception>
#include <string>

#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

namespace {

constexpr const wchar_t* kFile = L"AMDM_SaveSetNotifyGuard";

void LogListenerFailure(int32_t event, const std::wstring& what)
{
    DIAG_LogMessage entry('E', nullptr, kFile, __LINE__);
    entry.stream() << L"The listener failed on the save set event " << event << L": " << what;
    entry.log();
}

}  // namespace

AMDM_SaveSetNotifyGuard::AMDM_SaveSetNotifyGuard(AELM_SaveSet* saveSet, const ARCH_ErrorCode* status,
                                                 int32_t startEvent, int32_t endEvent)
    : m_saveSet(saveSet), m_status(status), m_startEvent(startEvent), m_endEvent(endEvent)
{
}

AMDM_SaveSetNotifyGuard::~AMDM_SaveSetNotifyGuard()
{
    if (m_saveSet == nullptr || (m_startSent && m_endSent)) {
        return;
    }
    // The status is read through the pointer at destruction, so the caller's variable must outlive
    // the guard. A null pointer or a status without an error is replaced by the unrecoverable
    // code.
    const ARCH_ErrorCode status =
        m_status != nullptr && m_status->IsError() ? *m_status : ARCH_ErrorCode(ARCH_MSG_UNRECOVERABLE, ARCH_KindLogic);
    if (!m_startSent) {
        Send(m_startEvent, status);
    }
    if (!m_endSent) {
        Send(m_endEvent, status);
    }
}

// Called from the destructor, where an escaping exception would end the process. A listener that
// throws on the start event still gets the end event.
void AMDM_SaveSetNotifyGuard::Send(int32_t event, const ARCH_ErrorCode& status) noexcept
{
    try {
        m_saveSet->NotifyProgress(event, 0, status, std::wstring(), nullptr);
    } catch (const COMN_Exception& exception) {
        LogListenerFailure(event, exception.GetText() != nullptr ? exception.GetText() : L"");
    } catch (const std::exception& exception) {
        LogListenerFailure(event, PlatformUtf8ToWide(exception.what()));
    } catch (...) {
        LogListenerFailure(event, L"unknown exception");
    }
}
