#include "AELM/AELM_ServerBindings.h"

#include <sstream>

#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_Orb.h"
#include "TORB/TORB_SystemBinders.h"
#include <omniORB4/Naming.hh>
#include "private/iAELM_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_ServerBindings";

// What differs between the three servers.
template <typename I>
struct Server;

template <>
struct Server<JKDR::idlJacketDirectory> {
    static constexpr const char* kObject = TORB_kJacketDirectoryObject;
    static constexpr const wchar_t* kWhat = L"jacket directory server";
    static constexpr int32_t kFailure = ARCH_MSG_JACKET_SERVER_BIND;
};

template <>
struct Server<SPLS::idlSpoolServer> {
    static constexpr const char* kObject = TORB_kSpoolServerObject;
    static constexpr const wchar_t* kWhat = L"spool server";
    static constexpr int32_t kFailure = ARCH_MSG_SPOOL_SERVER_BIND;
};

template <>
struct Server<RFIL::idlRegisteredFile> {
    static constexpr const char* kObject = TORB_kRegisteredFileServiceObject;
    static constexpr const wchar_t* kWhat = L"registered file server";
    static constexpr int32_t kFailure = ARCH_MSG_REGISTERED_FILE_SERVER_BIND;
};

// Logs the failed bind with the exception's text and throws the server's
// bind-failure code.
template <typename I>
[[noreturn]] void Fail(const std::wstring& where, const std::wstring& exception)
{
    const std::wstring text = L"CORBA system exception thrown during bind to " + where;
    iAELM_Log('E', kFile, __LINE__, text + L"\n" + exception);
    throw COMN_Exception(Server<I>::kFailure, text.c_str(), kFile, __LINE__);
}

// Logs a failed bind whose look-up in the naming service failed (the server
// was never asked) and throws 1054686, which names the naming service.
[[noreturn]] void FailInNamingService(const std::wstring& where, const std::wstring& exception)
{
    const std::wstring text = L"The naming service did not answer the bind to " + where;
    iAELM_Log('E', kFile, __LINE__, text + L"\n" + exception);
    throw COMN_Exception(AELM_MSG_NAMING_SERVICE_UNREACHABLE, text.c_str(), kFile, __LINE__);
}

}  // namespace

template <typename I>
typename I::_ptr_type AELM_ServerBinding<I>::GetProxy()
{
    if (!CORBA::is_nil(m_holder)) {
        return m_holder.in();
    }
    // The node names the server in the log; the binding asks the primary
    // node's naming service (the empty host).
    const std::wstring node = CNFG_GetPrimaryNodeName().std();
    const std::wstring where = std::wstring(Server<I>::kWhat) + L" on node: '" + node + L"'";
    iAELM_DEBUG(L"Establishing connection to " << where << L"...");
    TORB_ObjRefResolver<I> resolver(I::InterfaceVersion, 0, false, RWWString(), TORB_kDefaultNameServicePort);
    try {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        m_holder = resolver.ResolveJobOrSingleton(orb, Server<I>::kObject, false);
    } catch (const CORBA::SystemException& failure) {
        if (resolver.NamingServiceFailed()) {
            FailInNamingService(where, CORB_ExceptionText(failure));
        }
        Fail<I>(where, CORB_ExceptionText(failure));
    } catch (const CosNaming::NamingContext::NotFound&) {
        // A name the naming service does not hold: the server is not there.
        Fail<I>(where, L"CosNaming::NamingContext::NotFound");
    } catch (const COMN_Exception& failure) {
        iAELM_Log('E', kFile, __LINE__,
                  L"COMN_Exception exception thrown during bind to " + where + L" - " + failure.GetText());
        throw;
    }
    iAELM_DEBUG(L"...Established connection to " << where);
    return m_holder.in();
}

template class AELM_ServerBinding<JKDR::idlJacketDirectory>;
template class AELM_ServerBinding<SPLS::idlSpoolServer>;
template class AELM_ServerBinding<RFIL::idlRegisteredFile>;
