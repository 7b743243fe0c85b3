#include "AELM/AELM_HotFolder.h"

#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "private/iAELM_Log.h"
#include "private/iAELM_Remote.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_HotFolder";

// Runs one spool-server call; a failure is a warning and the answer false.
// `failurePrefix` heads the COMN_Exception's warning.
template <typename Call>
bool AskSpoolServer(const wchar_t* operation, const wchar_t* failurePrefix, Call call)
{
    const std::wstring name(operation);
    try {
        return call();
    } catch (const CORB::idlFailure& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORB(idlFailure) on " + name + L": " + iAELM_FailureText(failure));
    } catch (const CORBA::SystemException& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORBA system exception on " + name + L": " + CORB_ExceptionText(failure));
    } catch (const CORBA::UserException& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORBA user exception on " + name + L": " + CORB_ExceptionText(failure));
    } catch (const COMN_Exception& failure) {
        iAELM_Log('W', kFile, __LINE__, std::wstring(failurePrefix) + failure.GetText());
    }
    return false;
}

}  // namespace

AELM_HotFolder::AELM_HotFolder(const CORB::idlObjectId& jobId) : m_jobId(jobId) {}

AELM_HotFolder::~AELM_HotFolder() = default;

bool AELM_HotFolder::GetAllHotfolderLocations()
{
    return AskSpoolServer(L"GetAllHotfolderLocations", L"COMN_Exception while reading hot folder shares: ", [&] {
        PFIL::idlFileLocationSeq_var locations = m_spoolServer.GetProxy()->GetAllHotfolderLocations(m_jobId);
        return locations->length() > 0;
    });
}

bool AELM_HotFolder::EnableAllVirtualPrinters()
{
    return AskSpoolServer(L"EnableAllVirtualPrinters", L"COMN_Exception on EnableAllVirtualPrinters: ", [&] {
        return static_cast<bool>(m_spoolServer.GetProxy()->EnableAllVirtualPrinters(m_jobId));
    });
}

bool AELM_HotFolder::DisableAllVirtualPrinters()
{
    return AskSpoolServer(L"DisableAllVirtualPrinters", L"COMN_Exception on DisableAllVirtualPrinters: ", [&] {
        return static_cast<bool>(m_spoolServer.GetProxy()->DisableAllVirtualPrinters(m_jobId));
    });
}
