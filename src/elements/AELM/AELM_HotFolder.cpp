#include "AELM/AELM_HotFolder.h"

#include <string>

#include "AELM/AELM_ServerFailure.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "private/iAELM_Log.h"
#include "private/iAELM_Remote.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_HotFolder";

// Runs one spool-server call; a failure is a warning and the answer false.
// `failurePrefix` heads the COMN_Exception's warning. `unreachable` is the
// code of a failure to reach the server (its bind's code, or 1054051 for a
// CORBA system exception of the call), 0 when the server answered.
template <typename Call>
bool AskSpoolServer(const wchar_t* operation, const wchar_t* failurePrefix, int32_t& unreachable, Call call)
{
    const std::wstring name(operation);
    unreachable = 0;
    try {
        return call();
    } catch (const CORB::idlFailure& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORB(idlFailure) on " + name + L": " + iAELM_FailureText(failure));
    } catch (const CORBA::SystemException& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORBA system exception on " + name + L": " + CORB_ExceptionText(failure));
        unreachable = static_cast<int32_t>(ARCH_MSG_SPOOL_SERVER_BIND);
    } catch (const CORBA::UserException& failure) {
        iAELM_Log('W', kFile, __LINE__, L"CORBA user exception on " + name + L": " + CORB_ExceptionText(failure));
    } catch (const COMN_Exception& failure) {
        iAELM_Log('W', kFile, __LINE__, std::wstring(failurePrefix) + failure.GetText());
        // The bind failed: the spool server, or the naming service asked for it.
        unreachable = AELM_IsServerFailure(failure.GetCode()) ? failure.GetCode()
                                                              : static_cast<int32_t>(ARCH_MSG_SPOOL_SERVER_BIND);
    }
    return false;
}

}  // namespace

AELM_HotFolder::AELM_HotFolder(const CORB::idlObjectId& jobId) : m_jobId(jobId) {}

AELM_HotFolder::~AELM_HotFolder() = default;

bool AELM_HotFolder::GetAllHotfolderLocations()
{
    return AskSpoolServer(
        L"GetAllHotfolderLocations", L"COMN_Exception while reading hot folder shares: ", m_unreachable, [&] {
            PFIL::idlFileLocationSeq_var locations = m_spoolServer.GetProxy()->GetAllHotfolderLocations(m_jobId);
            return locations->length() > 0;
        });
}

bool AELM_HotFolder::EnableAllVirtualPrinters()
{
    return AskSpoolServer(
        L"EnableAllVirtualPrinters", L"COMN_Exception on EnableAllVirtualPrinters: ", m_unreachable,
        [&] { return static_cast<bool>(m_spoolServer.GetProxy()->EnableAllVirtualPrinters(m_jobId)); });
}

bool AELM_HotFolder::DisableAllVirtualPrinters()
{
    return AskSpoolServer(
        L"DisableAllVirtualPrinters", L"COMN_Exception on DisableAllVirtualPrinters: ", m_unreachable,
        [&] { return static_cast<bool>(m_spoolServer.GetProxy()->DisableAllVirtualPrinters(m_jobId)); });
}
